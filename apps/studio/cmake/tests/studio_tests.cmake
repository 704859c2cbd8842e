# What the studio's test programs need: the fakes they start, the test libraries they link, and the
# paths a few test files read (set on those files alone, so that the other test files compile alike
# in every clone of the tree and hit the compile cache).
if(TARGET studio_tests)
  target_link_libraries(studio_tests PRIVATE pelmora::testing pelmora::testing_programs)
  # Template projects' tests share the template component's test fixtures.
  target_include_directories(studio_tests PRIVATE "${PROJECT_SOURCE_DIR}/components/template/tests")
  add_dependencies(studio_tests fake_lumara fake_comfy_server fake_python fake_llama_server wendle)

  set(tests "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  set_property(SOURCE "${tests}/lib/command_set_test.cpp" "${tests}/lib/command_table_test.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "STUDIO_COMMAND_SET_FILE=\"${CMAKE_CURRENT_SOURCE_DIR}/commands/command_set.tsv\"")
  # The replies the page's tests answer with (support/golden.hpp).
  set_property(SOURCE "${tests}/support/golden.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "PELMORA_GOLDEN_DIR=\"$<PATH:RELATIVE_PATH,${CMAKE_CURRENT_SOURCE_DIR}/ui/src/testing/golden,${PROJECT_SOURCE_DIR}>\"")
  set_property(SOURCE "${tests}/localai/comfy_mcp_test.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "STUDIO_WENDLE=\"$<TARGET_FILE:wendle>\"")
  set_property(SOURCE "${tests}/localai/local_ai_test.cpp" APPEND PROPERTY
    COMPILE_DEFINITIONS "PELMORA_FAKE_LLAMA=\"$<TARGET_FILE:fake_llama_server>\""
                        "STUDIO_ONNXRUNTIME_LIB=\"${PELMORA_ONNXRUNTIME_LIB}\"")

  # The article cover's title set by the photo engine the build makes; the assistant's fill,
  # catalogue making, curation and a grey template's colours drawn by it over layered files that
  # ag-psd writes.
  if(TARGET lumara_cli)
    set_property(SOURCE "${tests}/posts/cover_test.cpp" APPEND PROPERTY
      COMPILE_DEFINITIONS "STUDIO_LUMARA_CLI=\"$<TARGET_FILE:lumara_cli>\"")
    set_property(SOURCE "${tests}/assistant/assistant_fill_steps_test.cpp" "${tests}/catalog/catalog_make_run_test.cpp"
                        "${tests}/templates/curate_test.cpp" "${tests}/templates/template_projects_test.cpp"
                        "${tests}/lib/command_storm_test.cpp" APPEND PROPERTY
      COMPILE_DEFINITIONS "STUDIO_LUMARA_CLI=\"$<TARGET_FILE:lumara_cli>\""
                          "STUDIO_PSD_FIXTURES=\"${PROJECT_SOURCE_DIR}/testing/psd_fixtures/fixtures.js\""
                          "STUDIO_ARTIFACTS=\"${PROJECT_BINARY_DIR}/test-artifacts/studio\"")
    # The tools page's install from the build's resources (the engine and the fonts it ships).
    set_property(SOURCE "${tests}/localai/tools_commands_test.cpp" APPEND PROPERTY
      COMPILE_DEFINITIONS "STUDIO_TOOL_RESOURCES=\"$<PATH:RELATIVE_PATH,${PROJECT_BINARY_DIR}/bin/resources,${PROJECT_SOURCE_DIR}>\"")
    add_dependencies(studio_tests lumara_cli)
  endif()

  # The programs the kill tests start and end part-way (a catalogue make job or description run, a
  # batch run or queueing, a template export, a library curation job): helpers beside the test
  # program, not tests of their own.
  foreach(child catalog_make_child catalog_analyze_child batch_kill_child template_export_child
                library_curation_child)
    add_executable(${child} "${tests}/children/${child}.cpp")
    target_link_libraries(${child} PRIVATE studio_lib pelmora::testing)
    add_dependencies(studio_tests ${child})
  endforeach()
endif()

if(TARGET studio_shell_tests)
  target_link_libraries(studio_shell_tests PRIVATE pelmora::testing)
endif()
