# The local AI features on this PC. Their tests load the ONNX Runtime library of the npm package
# that scripts/deps installs and start the fake llama.cpp server (set on that one test's source,
# so that the other tests keep their flags).
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/tests/localai/local_ai_test.cpp" PROPERTIES COMPILE_DEFINITIONS
  "PELMORA_FAKE_LLAMA=\"$<TARGET_FILE:fake_llama_server>\";STUDIO_ONNXRUNTIME_LIB=\"${PELMORA_ONNXRUNTIME_LIB}\"")
function(studio_local_ai_test_deps)
  if(TARGET studio_tests)
    add_dependencies(studio_tests fake_llama_server)
  endif()
endfunction()
cmake_language(DEFER CALL studio_local_ai_test_deps)
