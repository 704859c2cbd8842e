# The community MCP server beside the studio's own ComfyUI: the launcher's configuration writer.
target_link_libraries(studio_lib PUBLIC pelmora::shim pelmora::localai)

# The install tests place copies of the built launcher.
function(studio_comfy_mcp_test_deps)
  if(TARGET studio_tests)
    target_compile_definitions(studio_tests PRIVATE STUDIO_WENDLE="$<TARGET_FILE:wendle>")
    target_link_libraries(studio_tests PRIVATE pelmora::testing_programs)
    add_dependencies(studio_tests wendle)
  endif()
endfunction()
cmake_language(DEFER CALL studio_comfy_mcp_test_deps)
