# The state and services the command domains share, and the components they use. A domain that
# includes a context/ header names the components that header includes in its own cmake file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(STUDIO_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(studio_context PRIVATE pelmora::workspace pelmora::pelmora pelmora::secrets pelmora::media
                                             pelmora::template pelmora::lumara pelmora::imageai pelmora::agent
                                             pelmora::brand pelmora::capability pelmora::models pelmora::production
                                             pelmora::shim pelmora::localai pelmora::tools pelmora::webread
                                             PkgConfig::STUDIO_ARCHIVE ICU::uc ICU::i18n OpenSSL::Crypto)

# The test network file's gate (context/web/test_network_gate.cpp): read only in builds made for
# tests. The definition goes on this one small file, so that turning the option on recompiles
# nothing else. The tests compile the same file both ways (test_network_gate_on/_off).
function(studio_test_network_gate target seams)
  target_sources(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/context/web/test_network_gate.cpp")
  studio_include_root(${target} context)
  if(seams)
    target_compile_definitions(${target} PRIVATE PELMORA_TEST_SEAMS)
  endif()
endfunction()
add_library(studio_test_network_gate OBJECT)
studio_test_network_gate(studio_test_network_gate "${PELMORA_TEST_SEAMS}")
target_sources(studio_context PRIVATE $<TARGET_OBJECTS:studio_test_network_gate>)

# The gate compiled both ways: with the test seams, the switch and the variable name the file; without
# them (the package's build), nothing does.
if(PELMORA_BUILD_TESTS)
  foreach(way IN ITEMS on off)
    set(probe test_network_gate_${way})
    add_executable(${probe} "${CMAKE_CURRENT_SOURCE_DIR}/tests/children/test_network_gate_probe.cpp")
    set(seams OFF)
    if(way STREQUAL "on")
      set(seams ON)
    endif()
    studio_test_network_gate(${probe} ${seams})
  endforeach()
  set(net PELMORA_TEST_NETWORK=/tmp/pelmora-test-net.json)
  add_test(NAME test_network_gate_with_seams COMMAND test_network_gate_on --automation)
  add_test(NAME test_network_gate_with_seams_no_switch COMMAND test_network_gate_on)
  add_test(NAME test_network_gate_without_seams COMMAND test_network_gate_off --automation)
  set_tests_properties(test_network_gate_with_seams PROPERTIES ENVIRONMENT ${net}
                       PASS_REGULAR_EXPRESSION "^built /tmp/pelmora-test-net.json\n$")
  set_tests_properties(test_network_gate_with_seams_no_switch PROPERTIES ENVIRONMENT ${net}
                       PASS_REGULAR_EXPRESSION "^built none\n$")
  set_tests_properties(test_network_gate_without_seams PROPERTIES ENVIRONMENT ${net}
                       PASS_REGULAR_EXPRESSION "^not-built none\n$")
endif()
