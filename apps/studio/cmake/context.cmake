# The state and services the command domains share, and the components they use. A domain that
# includes a context/ header names the components that header includes in its own cmake file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(STUDIO_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
set(studio_context_components pelmora::workspace pelmora::pelmora pelmora::secrets pelmora::media pelmora::template
                              pelmora::lumara pelmora::imageai pelmora::agent pelmora::brand pelmora::capability
                              pelmora::models pelmora::production pelmora::shim pelmora::localai pelmora::tools
                              pelmora::webread PkgConfig::STUDIO_ARCHIVE ICU::uc ICU::i18n OpenSSL::Crypto)
target_link_libraries(studio_context PRIVATE ${studio_context_components})

# studio_context_domain(<domain> [<lower domain>...]): context/<domain> includes its own headers,
# common/'s, and those of the domains it names, each declared by an earlier line, and of what they
# name in turn (their headers include them). A domain that names one declared after it, or itself,
# stops the configuration: the domains are declared lowest first, so no include can close a loop.
function(studio_context_domain domain)
  get_property(declared GLOBAL PROPERTY studio_context_declared)
  if(NOT domain IN_LIST studio_context_domains)
    message(FATAL_ERROR "cmake/context.cmake: there is no folder context/${domain}")
  endif()
  if(domain IN_LIST declared)
    message(FATAL_ERROR "cmake/context.cmake: context/${domain} is declared twice")
  endif()
  set(reach)
  if(NOT domain STREQUAL "common")
    if(NOT "common" IN_LIST declared)
      message(FATAL_ERROR "cmake/context.cmake: context/common is declared first, below every other domain")
    endif()
    list(APPEND reach common)
  endif()
  foreach(lower IN LISTS ARGN)
    if(NOT lower IN_LIST declared)
      message(FATAL_ERROR "cmake/context.cmake: context/${domain} names ${lower}, which is not declared above it: "
                          "a domain includes only the domains below it (move the shared type or service down, "
                          "or give the lower domain an interface)")
    endif()
    get_property(below GLOBAL PROPERTY studio_ctx_${lower}_reach)
    list(APPEND reach ${lower} ${below})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(folders lib records context/${domain})
  foreach(lower IN LISTS reach)
    list(APPEND folders context/${lower})
  endforeach()
  set_property(GLOBAL PROPERTY studio_ctx_${domain}_reach ${reach})
  set_property(GLOBAL PROPERTY studio_ctx_${domain}_folders ${folders})
  set_property(GLOBAL APPEND PROPERTY studio_context_declared ${domain})
  studio_include_root(studio_ctx_${domain} ${folders})
  target_link_libraries(studio_ctx_${domain} PRIVATE ${studio_context_components})
endfunction()

# The domains, lowest first, each with the lower domains its files include.
studio_context_domain(common)
studio_context_domain(brand)
studio_context_domain(templates brand)
studio_context_domain(library brand)
studio_context_domain(localai templates)
studio_context_domain(models localai)
studio_context_domain(photo brand localai)
studio_context_domain(posts brand localai photo)
studio_context_domain(catalog brand library localai photo posts templates)
studio_context_domain(signin brand localai templates)
studio_context_domain(team brand signin)
studio_context_domain(production brand catalog localai posts signin team templates)
studio_context_domain(money)
studio_context_domain(web brand)
studio_context_domain(assistant brand catalog library localai photo posts production signin templates web)
studio_context_domain(shell localai production signin team)

get_property(studio_context_declared GLOBAL PROPERTY studio_context_declared)
foreach(domain IN LISTS studio_context_domains)
  if(NOT domain IN_LIST studio_context_declared)
    message(FATAL_ERROR "cmake/context.cmake: context/${domain} has no line: declare it above the domains that "
                        "include it, naming the domains it includes")
  endif()
endforeach()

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
