# Template projects, their fill and fonts, the legacy template commands and the granted folders: the
# template component, the photo engine driver, pictures, the platform's asset scope.
target_link_libraries(studio_lib PUBLIC pelmora::template pelmora::lumara pelmora::media pelmora::imageai)

# The project tests reuse the template component's package and design fixtures and start the fake
# photo engine.
function(studio_template_projects_test_deps)
  if(TARGET studio_tests)
    target_include_directories(studio_tests PRIVATE "${PROJECT_SOURCE_DIR}/components/template/tests")
    add_dependencies(studio_tests fake_lumara)
  endif()
endfunction()
cmake_language(DEFER CALL studio_template_projects_test_deps)
