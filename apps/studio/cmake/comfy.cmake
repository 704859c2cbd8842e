# The ComfyUI commands: their tests start the fake ComfyUI as an installation's Python.
function(studio_comfy_test_deps)
  if(TARGET studio_tests)
    add_dependencies(studio_tests fake_comfy_server)
    target_link_libraries(studio_tests PRIVATE pelmora::testing)
  endif()
endfunction()
cmake_language(DEFER CALL studio_comfy_test_deps)
