# A command domain compiles against only the components its cmake file names. Each probe compiles one
# file as a file of the domain (the domain's include root and link list) that includes one component
# header, and must compile, or fail on that very include.
#   <domain>|<header>|<compiles or fails>
set(studio_domain_probes
  "web|webread/search.hpp|compiles"
  "web|lumara/engine.hpp|fails"
  "posts|webread/search.hpp|fails"
  "models|localai/store.hpp|fails")
foreach(probe IN LISTS studio_domain_probes)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 domain)
  list(GET fields 1 header)
  list(GET fields 2 outcome)
  string(MAKE_C_IDENTIFIER "${domain}_${header}" name)
  set(target studio_probe_${name})
  add_library(${target} OBJECT EXCLUDE_FROM_ALL "${CMAKE_CURRENT_SOURCE_DIR}/tests/probes/domain_include_probe.cpp")
  studio_include_root(${target} lib records context commands/${domain})
  target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:studio_cmd_${domain},LINK_LIBRARIES>)
  target_compile_definitions(${target} PRIVATE "STUDIO_PROBE_HEADER=\"${header}\"")
  set(test StudioDomainProbe.${name}_${outcome})
  add_test(NAME ${test} COMMAND "${CMAKE_COMMAND}" --build "${PROJECT_BINARY_DIR}" --target ${target})
  # The probes build in the tree's build folder, one at a time.
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK studio_build_folder)
  if(outcome STREQUAL "fails")
    set_tests_properties(${test} PROPERTIES PASS_REGULAR_EXPRESSION "${header}: No such file or directory")
  endif()
endforeach()
