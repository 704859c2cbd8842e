# The page's declarations of the native command set (contract/): the writer, the program that
# walks the registered table, the target that writes the checked-in module, and its stale check.
set(studio_contract_ts "${CMAKE_CURRENT_SOURCE_DIR}/ui/src/core/commands.gen.ts")

add_library(studio_contract_writer STATIC contract/ts_contract.cpp)
target_include_directories(studio_contract_writer PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(studio_contract_writer PUBLIC studio_base)

# The registered commands and the events, read from the program's own tables.
add_library(studio_contract_table STATIC contract/commands.cpp contract/events.cpp)
target_link_libraries(studio_contract_table PUBLIC studio_contract_writer studio_lib)

add_executable(studio_contract_gen contract/main.cpp)
target_link_libraries(studio_contract_gen PRIVATE studio_contract_table)

# `ninja -C build studio_contract` rewrites the checked-in module from the table.
add_custom_target(studio_contract
  COMMAND studio_contract_gen "${studio_contract_ts}"
  COMMENT "Writing ui/src/core/commands.gen.ts from the command table"
  VERBATIM)

if(PELMORA_BUILD_TESTS)
  add_test(NAME StudioContract.CheckedInModuleIsCurrent
           COMMAND studio_contract_gen --check "${studio_contract_ts}")
  pelmora_test(studio_contract_tests SOURCES contract/tests/ts_contract_test.cpp DEPS studio_contract_writer)
  pelmora_test(studio_contract_table_tests SOURCES contract/tests/tool_schema_test.cpp DEPS studio_contract_table)
endif()
