# Onboarding, lessons, what's new, the cloud panel, updates and the small window commands: the JSON
# documents they read, compiled in from their files under records/.
function(studio_embed_document file function)
  set(path "${CMAKE_CURRENT_SOURCE_DIR}/records/${file}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  file(READ "${path}" STUDIO_EMBED_TEXT)
  set(STUDIO_EMBED_FILE "${file}")
  set(STUDIO_EMBED_FUNCTION "${function}")
  configure_file("${CMAKE_CURRENT_SOURCE_DIR}/records/embedded_document.cpp.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/generated/${function}.cpp" @ONLY)
  target_sources(studio_lib PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated/${function}.cpp")
endfunction()
studio_embed_document(onboarding_contract.json onboarding_contract_text)
studio_embed_document(tutorial.json tutorial_text)
studio_embed_document(whats_new.json whats_new_text)

# The update commands' tests over the desktop's updater use the fake cloud over HTTPS.
function(studio_update_test_deps)
  if(TARGET studio_shell_tests)
    target_link_libraries(studio_shell_tests PRIVATE pelmora::testing)
  endif()
endfunction()
cmake_language(DEFER CALL studio_update_test_deps)
