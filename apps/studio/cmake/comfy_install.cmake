# The studio's own ComfyUI install: its tests run the fake Python interpreter.
function(studio_comfy_install_test_deps)
  if(TARGET studio_tests)
    target_link_libraries(studio_tests PRIVATE pelmora::testing_programs)
    add_dependencies(studio_tests fake_python)
  endif()
endfunction()
cmake_language(DEFER CALL studio_comfy_install_test_deps)
