# ctest check: the committed error_codes.json must equal the one the build generated.
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${COMMITTED}" "${GENERATED}" RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "components/ipc/error_codes.json is out of date with the IpcError table.\n"
                      "Refresh it with: cmake --build build --target ipc_error_codes_update")
endif()
