# Probes of the walls the include roots and link lists build. Each probe compiles one file as a file
# of a domain (the domain's include root and link list) that includes one header, and must compile,
# or fail on that very include.

# studio_domain_probe(<name> <header> <compiles|fails> <target whose link list it takes> <folder>...)
function(studio_domain_probe name header outcome like)
  set(target studio_probe_${name})
  add_library(${target} OBJECT EXCLUDE_FROM_ALL "${CMAKE_CURRENT_SOURCE_DIR}/tests/probes/domain_include_probe.cpp")
  studio_include_root(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE $<TARGET_PROPERTY:${like},LINK_LIBRARIES>)
  target_compile_definitions(${target} PRIVATE "STUDIO_PROBE_HEADER=\"${header}\"")
  set(test StudioDomainProbe.${name}_${outcome})
  add_test(NAME ${test} COMMAND "${CMAKE_COMMAND}" --build "${PROJECT_BINARY_DIR}" --target ${target})
  # The probes build in the tree's build folder, one at a time.
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK studio_build_folder)
  if(outcome STREQUAL "fails")
    set_tests_properties(${test} PROPERTIES PASS_REGULAR_EXPRESSION "${header}: No such file or directory")
  endif()
endfunction()

# A command domain compiles against only the components its cmake file names.
#   <domain>|<component header>|<compiles or fails>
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
  studio_domain_probe(${name} ${header} ${outcome} studio_cmd_${domain} lib records context commands/${domain})
endforeach()

# A context/ domain compiles against only its own folder, common/ and the lower domains it names in
# cmake/context.cmake (with what they name): a lower domain's header compiles, a higher domain's
# fails, so an include that would close a loop of domains does not build. It compiles against only
# the components its line there names, too: a lower domain's components are not its own (shell names
# localai, which names templates, yet shell's files see no template header).
#   <domain>|<context/ or component header>|<compiles or fails>
set(studio_context_probes
  "templates|context/brand/brand_book.hpp|compiles"
  "catalog|context/posts/post_queue.hpp|compiles"
  "templates|context/posts/post_queue.hpp|fails"
  "templates|context/library/work_library.hpp|fails"
  "posts|context/catalog/catalog_rules.hpp|fails"
  "common|context/localai/image_engines.hpp|fails"
  "localai|localai/store.hpp|compiles"
  "brand|lumara/engine.hpp|fails"
  "shell|template/project.hpp|fails")
foreach(probe IN LISTS studio_context_probes)
  string(REPLACE "|" ";" fields "${probe}")
  list(GET fields 0 domain)
  list(GET fields 1 header)
  list(GET fields 2 outcome)
  string(MAKE_C_IDENTIFIER "context_${domain}_${header}" name)
  get_property(folders GLOBAL PROPERTY studio_ctx_${domain}_folders)
  studio_domain_probe(${name} ${header} ${outcome} studio_ctx_${domain} ${folders})
endforeach()
