# Brand commands and the brand identity: the brand book model, the picture work of logos, the
# photo engine's status.
target_link_libraries(studio_lib PUBLIC pelmora::brand pelmora::media pelmora::lumara)

# The photo engine status test starts the fake engine.
function(studio_brand_test_deps)
  if(TARGET studio_tests)
    add_dependencies(studio_tests fake_lumara)
  endif()
endfunction()
cmake_language(DEFER CALL studio_brand_test_deps)
