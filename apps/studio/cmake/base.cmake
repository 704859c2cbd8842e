# The dispatcher, codecs and jobs (lib/) and the records (records/): the command table and its
# error conversions, and the documents compiled in from records/.
# The floor every layer above sees through lib/'s headers is public: the Result, the runtime and the
# log (core), the record engine (json, nlohmann_json) and the one error of the commands (ipc). Every
# other component is private to the layer or domain whose cmake file names it, so that a file
# compiles against only the components its own domain names.
find_package(OpenSSL REQUIRED)
target_link_libraries(studio_base PUBLIC pelmora::core pelmora::json pelmora::ipc
                                  PRIVATE pelmora::workspace pelmora::pelmora pelmora::secrets pelmora::media
                                          pelmora::template pelmora::lumara pelmora::imageai pelmora::agent
                                          pelmora::brand pelmora::capability pelmora::models pelmora::production
                                  PUBLIC nlohmann_json::nlohmann_json fmt::fmt)

# The cloud service's default address (the settings' default server).
set(PELMORA_SERVER_URL "https://pelmora.app" CACHE STRING "The cloud service's default address")
string(REGEX MATCH "^https?://[^/?#]+" studio_cloud_origin "${PELMORA_SERVER_URL}")
target_compile_definitions(studio_base PRIVATE PELMORA_CLOUD_ORIGIN="${studio_cloud_origin}")

# The feature-parity manifest, compiled in from its JSON file.
set(studio_parity_json "${CMAKE_CURRENT_SOURCE_DIR}/records/parity_manifest.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${studio_parity_json}")
file(READ "${studio_parity_json}" STUDIO_PARITY_MANIFEST)
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/records/parity_manifest.cpp.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/parity_manifest.cpp" @ONLY)
target_sources(studio_base PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated/parity_manifest.cpp")

# Documents compiled in from records/: the onboarding contract, the lessons, what's new and the
# first-run setup checklist.
function(studio_embed_document file function)
  set(path "${CMAKE_CURRENT_SOURCE_DIR}/records/${file}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  file(READ "${path}" STUDIO_EMBED_TEXT)
  set(STUDIO_EMBED_FILE "${file}")
  set(STUDIO_EMBED_FUNCTION "${function}")
  configure_file("${CMAKE_CURRENT_SOURCE_DIR}/records/embedded_document.cpp.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/generated/${function}.cpp" @ONLY)
  target_sources(studio_base PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated/${function}.cpp")
endfunction()
studio_embed_document(onboarding_contract.json onboarding_contract_text)
studio_embed_document(tutorial.json tutorial_text)
studio_embed_document(whats_new.json whats_new_text)
studio_embed_document(setup_checklist.json setup_checklist_text)
