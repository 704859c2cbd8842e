# Catalogue making: the child program of the test that kills a make job part-way (one job run in a
# process of its own, beside studio_tests, which finds it next to itself).
if(PELMORA_BUILD_TESTS)
  add_executable(catalog_make_child "${CMAKE_CURRENT_SOURCE_DIR}/child/catalog_make_child.cpp")
  target_link_libraries(catalog_make_child PRIVATE studio_lib pelmora::testing)
  function(studio_catalog_make_child_dependency)
    if(TARGET studio_tests)
      add_dependencies(studio_tests catalog_make_child)
    endif()
  endfunction()
  cmake_language(DEFER CALL studio_catalog_make_child_dependency)
endif()
