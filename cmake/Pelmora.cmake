# Helpers shared by every component and app.

function(pelmora_add_children dir)
  file(GLOB children LIST_DIRECTORIES true "${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      add_subdirectory("${child}")
    endif()
  endforeach()
endfunction()

# pelmora_component(<name> [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
# A static library pelmora::<name> from src/*.cpp with the public headers in include/<name>/,
# and, when tests/ has sources, one GoogleTest program registered with ctest.
function(pelmora_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  set(target pelmora_${name})
  add_library(${target} STATIC ${srcs})
  add_library(pelmora::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                       PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(PELMORA_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    if(tests)
      pelmora_test(${name}_tests SOURCES ${tests} DEPS ${target} ${ARG_TEST_DEPS})
      target_include_directories(${name}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    endif()
  endif()
endfunction()

# pelmora_test(<name> SOURCES ... DEPS ... [LONG <gtest filter>] [LARGE <gtest filter>]): a GoogleTest
# program whose cases ctest runs one by one, each within 300 s. The cases LONG matches are sweeps that
# run programs some hundreds of times, four at once: they take four of ctest's processors, and 900 s,
# for on a machine that other builds and the rest of the suite keep busy they take four to six times
# what they take at rest. The cases LARGE matches draw documents that take a gigabyte or more on all
# the machine's threads: they run one at a time (a lock of their own), each taking four of ctest's
# processors, within 900 s.
function(pelmora_test name)
  cmake_parse_arguments(ARG "" "LONG;LARGE" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Line tables are enough for a test's backtrace; full debug info of the record codecs' templates
  # doubles a test file's compile memory (over 4 GB for the assistant's).
  target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-g1>)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} pelmora::testing GTest::gtest GTest::gmock GTest::gtest_main)
  set(apart "")
  foreach(filter IN ITEMS ${ARG_LONG} ${ARG_LARGE})
    list(APPEND apart "${filter}")
  endforeach()
  if(apart)
    list(JOIN apart ":" apart)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${apart}" PROPERTIES TIMEOUT 300)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
  if(ARG_LONG)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_LONG}" PROPERTIES TIMEOUT 900 PROCESSORS 4)
  endif()
  if(ARG_LARGE)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_LARGE}"
                         PROPERTIES TIMEOUT 900 PROCESSORS 4 RESOURCE_LOCK pelmora_large_drawings)
  endif()
endfunction()

# pelmora_tree_paths(<target> <NAME> <path> [<NAME> <path>...]): each NAME a text macro of the
# target's sources holding the path (a file of the tree or of the build, or $<TARGET_FILE:...>)
# relative to the source tree; pelmora::testing::tree_path(NAME) gives it back whole. A macro with
# an absolute path would make each of its files' compiled object differ between two clones, so
# that neither finds the other's in the compile cache.
function(pelmora_tree_paths target)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    target_compile_definitions(${target} PRIVATE "${name}=\"$<PATH:RELATIVE_PATH,${path},${PROJECT_SOURCE_DIR}>\"")
  endwhile()
endfunction()

# pelmora_clang_fuzzer(<name> SOURCES ... INCLUDE_DIRS ... [LINK <target>...] [LIBS ...] [RUN_ARGS ...])
# A libFuzzer program built with clang (ASan + UBSan) beside the gcc build, and a short ctest run of
# it. Does nothing where clang is not installed. Each source is compiled on its own (through ccache
# when it is installed, with the headers it read as its dependencies), so that the sources build in
# parallel, a change rebuilds only what read it, and clones of the tree share the compiled objects.
# SOURCES are the fuzzed component's own files, compiled with the fuzzer's instrumentation; the
# other components it uses are linked as the libraries the build makes (LINK, users first), not
# compiled again.
find_program(PELMORA_CLANGXX NAMES clang++ clang++-14)
function(pelmora_clang_fuzzer name)
  if(NOT PELMORA_BUILD_TESTS OR NOT PELMORA_CLANGXX)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDE_DIRS;LINK;LIBS;RUN_ARGS" ${ARGN})
  set(bin "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  set(obj_dir "${CMAKE_CURRENT_BINARY_DIR}/${name}.objects")
  set(includes)
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    list(APPEND includes -I "${dir}")
  endforeach()
  set(flags -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            "-fdebug-prefix-map=${PROJECT_BINARY_DIR}=.")
  set(objects)
  foreach(src IN LISTS ARG_SOURCES)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
    if(rel MATCHES "^\\.\\./")
      file(RELATIVE_PATH rel "${PROJECT_BINARY_DIR}" "${src}")
      set(rel "build/${rel}")
    endif()
    string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" stem "${rel}")
    set(obj "${obj_dir}/${stem}.o")
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${PELMORA_CCACHE_LAUNCHER} "${PELMORA_CLANGXX}" ${flags} ${includes} -MD -MF "${obj}.d" -c "${src}" -o "${obj}"
      DEPENDS "${src}"
      DEPFILE "${obj}.d"
      COMMENT "Compiling ${rel} for the fuzzer ${name}"
      VERBATIM)
    list(APPEND objects "${obj}")
  endforeach()
  set(linked)
  foreach(lib IN LISTS ARG_LINK)
    list(APPEND linked "$<TARGET_FILE:${lib}>")
  endforeach()
  add_custom_command(OUTPUT "${bin}"
    COMMAND "${PELMORA_CLANGXX}" ${flags} ${objects} ${linked} -o "${bin}" ${ARG_LIBS}
    DEPENDS ${objects} ${ARG_LINK}
    COMMENT "Linking the fuzzer ${name} with clang"
    VERBATIM)
  add_custom_target(${name}_build ALL DEPENDS "${bin}")
  add_test(NAME ${name} COMMAND "${bin}" -max_total_time=5 -timeout=10 -rss_limit_mb=2048 -print_final_stats=0
                                ${ARG_RUN_ARGS})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)
endfunction()

# pelmora_program(<target>): a program people run (the desktop program and its console programs).
# All of them land in build/bin, so that each finds the others beside itself, and `make run` builds
# them all (the target pelmora_programs).
if(NOT TARGET pelmora_programs)
  add_custom_target(pelmora_programs)
endif()
function(pelmora_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
  add_dependencies(pelmora_programs ${target})
  pelmora_split_debug(${target})  # release builds only (PelmoraInstall.cmake)
endfunction()

# pelmora_no_desktop_link(<test> <targets>...): a test that the programs link no desktop library
# (GTK, GDK, WebKit, libsoup), read from their dynamic sections.
function(pelmora_no_desktop_link test)
  if(NOT PELMORA_BUILD_TESTS)
    return()
  endif()
  set(files)
  foreach(t IN LISTS ARGN)
    list(APPEND files "$<TARGET_FILE:${t}>")
  endforeach()
  add_test(NAME ${test}
           COMMAND sh -c "for f; do d=$('${CMAKE_READELF}' -d \"$f\") || exit 2; if printf '%s\\n' \"$d\" | grep -iE 'NEEDED.*(gtk|gdk|webkit|soup)'; then echo \"$f links a desktop library\" >&2; exit 1; fi; done"
                   no-desktop ${files})
endfunction()
