# The command table, the shell module's commands and their tests.
target_link_libraries(studio_lib PUBLIC pelmora::json pelmora::ipc pelmora::workspace nlohmann_json::nlohmann_json fmt::fmt)

# Tests read the command set's data files from the source tree.
function(studio_dispatch_test_paths)
  if(TARGET studio_tests)
    target_compile_definitions(studio_tests PRIVATE
      STUDIO_COMMAND_SET_FILE="${CMAKE_CURRENT_SOURCE_DIR}/commands/command_set.tsv"
      STUDIO_NOT_BUILT_FILE="${CMAKE_CURRENT_SOURCE_DIR}/commands/not_built.txt")
  endif()
endfunction()
cmake_language(DEFER CALL studio_dispatch_test_paths)

# The feature-parity manifest, compiled in from its JSON file.
set(studio_parity_json "${CMAKE_CURRENT_SOURCE_DIR}/records/parity_manifest.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${studio_parity_json}")
file(READ "${studio_parity_json}" STUDIO_PARITY_MANIFEST)
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/records/parity_manifest.cpp.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/parity_manifest.cpp" @ONLY)
target_sources(studio_lib PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/generated/parity_manifest.cpp")
