# The state and services the command domains share, by domain. Each context/ domain names, on its
# line below, the components its files include, with those that the headers it includes (its lower
# domains', lib/'s and records/') include in turn; it links them PRIVATE, so a file of the domain
# compiles against only those. A command domain that includes a context/ header names the
# components that header includes in its own cmake file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(STUDIO_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# studio_context_domain(<domain> [<lower domain>...] [COMPONENTS <target>...]): context/<domain>
# includes its own headers, common/'s, and those of the domains it names, each declared by an
# earlier line, and of what they name in turn (their headers include them). A domain that names one
# declared after it, or itself, stops the configuration: the domains are declared lowest first, so
# no include can close a loop. It compiles against the components it names (core, json and ipc,
# lib/'s floor, come with studio_base) and no others; studio_context links all that they name.
function(studio_context_domain domain)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMPONENTS")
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
  foreach(lower IN LISTS arg_UNPARSED_ARGUMENTS)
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
  target_link_libraries(studio_ctx_${domain} PRIVATE ${arg_COMPONENTS})
  set_property(GLOBAL APPEND PROPERTY studio_context_components ${arg_COMPONENTS})
endfunction()

# The domains, lowest first, each with the lower domains its files include and the components it
# compiles against.
studio_context_domain(common
  COMPONENTS pelmora::brand pelmora::imageai pelmora::models pelmora::pelmora pelmora::production
             pelmora::secrets pelmora::template pelmora::workspace ICU::uc)
studio_context_domain(brand
  COMPONENTS pelmora::agent pelmora::brand pelmora::imageai pelmora::media pelmora::models pelmora::pelmora
             pelmora::secrets pelmora::workspace)
studio_context_domain(templates brand
  COMPONENTS pelmora::agent pelmora::brand pelmora::imageai pelmora::lumara pelmora::media pelmora::models
             pelmora::pelmora pelmora::production pelmora::secrets pelmora::template pelmora::typeset_faces
             pelmora::workspace ICU::uc OpenSSL::Crypto PkgConfig::STUDIO_ARCHIVE)
studio_context_domain(library brand
  COMPONENTS pelmora::brand pelmora::media pelmora::workspace)
studio_context_domain(localai templates
  COMPONENTS pelmora::capability pelmora::imageai pelmora::localai pelmora::lumara pelmora::media
             pelmora::models pelmora::pelmora pelmora::secrets pelmora::shim pelmora::template pelmora::tools
             pelmora::workspace)
studio_context_domain(models localai
  COMPONENTS pelmora::brand pelmora::capability pelmora::imageai pelmora::localai pelmora::models
             pelmora::pelmora pelmora::secrets pelmora::workspace)
studio_context_domain(photo brand localai
  COMPONENTS pelmora::agent pelmora::brand pelmora::imageai pelmora::media pelmora::models pelmora::pelmora
             pelmora::secrets pelmora::workspace OpenSSL::Crypto)
studio_context_domain(posts brand localai photo
  COMPONENTS pelmora::agent pelmora::brand pelmora::imageai pelmora::lumara pelmora::media pelmora::models
             pelmora::pelmora pelmora::secrets pelmora::workspace)
studio_context_domain(catalog brand library localai photo posts templates
  COMPONENTS pelmora::agent pelmora::brand pelmora::imageai pelmora::lumara pelmora::media pelmora::models
             pelmora::pelmora pelmora::production pelmora::secrets pelmora::template pelmora::workspace)
studio_context_domain(signin brand localai templates
  COMPONENTS pelmora::brand pelmora::capability pelmora::imageai pelmora::localai pelmora::lumara pelmora::media
             pelmora::models pelmora::pelmora pelmora::secrets pelmora::template pelmora::tools
             pelmora::workspace)
studio_context_domain(team brand signin
  COMPONENTS pelmora::models pelmora::pelmora pelmora::secrets pelmora::workspace)
studio_context_domain(production brand catalog localai posts signin team templates
  COMPONENTS pelmora::agent pelmora::brand pelmora::capability pelmora::imageai pelmora::lumara pelmora::media
             pelmora::models pelmora::pelmora pelmora::production pelmora::secrets pelmora::template
             pelmora::workspace ICU::uc ICU::i18n)
studio_context_domain(money
  COMPONENTS pelmora::pelmora)
studio_context_domain(web brand
  COMPONENTS pelmora::brand pelmora::media pelmora::pelmora pelmora::secrets pelmora::webread pelmora::workspace
             OpenSSL::Crypto)
studio_context_domain(assistant brand catalog library localai photo posts production signin templates web
  COMPONENTS pelmora::agent pelmora::brand pelmora::capability pelmora::imageai pelmora::localai pelmora::lumara
             pelmora::media pelmora::models pelmora::pelmora pelmora::production pelmora::secrets
             pelmora::template pelmora::webread pelmora::workspace ICU::uc ICU::i18n)
studio_context_domain(shell localai production signin team
  COMPONENTS pelmora::capability pelmora::imageai pelmora::localai pelmora::models pelmora::pelmora
             pelmora::secrets pelmora::workspace)

get_property(studio_context_components GLOBAL PROPERTY studio_context_components)
list(REMOVE_DUPLICATES studio_context_components)
target_link_libraries(studio_context PRIVATE ${studio_context_components})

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
