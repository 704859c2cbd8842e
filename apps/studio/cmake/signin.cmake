# Sign-in, session, settings and brand list: the cloud client and SHA-256 for the proof key.
find_package(OpenSSL REQUIRED)
target_link_libraries(studio_lib PUBLIC pelmora::pelmora pelmora::brand OpenSSL::Crypto)

function(studio_signin_test_deps)
  if(TARGET studio_tests)
    target_link_libraries(studio_tests PRIVATE pelmora::testing)
  endif()
endfunction()
cmake_language(DEFER CALL studio_signin_test_deps)
