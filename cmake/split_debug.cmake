# cmake -DPROGRAM=<file> -DDEBUG_DIR=<folder> -DOBJCOPY=<objcopy> -DREADELF=<readelf> -P split_debug.cmake
# Moves the program's debug information to <DEBUG_DIR>/.build-id/<xx>/<rest>.debug (the first two
# hexadecimal digits of its build ID, then the rest) and strips the program, leaving a link to the
# debug file in it. A program linked anew replaces its earlier debug file; one that has none (already
# stripped) is left as it is.
execute_process(COMMAND "${READELF}" -n "${PROGRAM}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${PROGRAM} has no build ID")
endif()
set(folder "${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}")
set(debug "${folder}/${CMAKE_MATCH_2}.debug")
execute_process(COMMAND "${READELF}" -S "${PROGRAM}" OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
if(NOT sections MATCHES "\\.debug_info")
  return()
endif()
# The program's earlier debug file (of its previous link) goes, so that the folder holds only the
# programs as they are.
get_filename_component(name "${PROGRAM}" NAME)
set(record "${DEBUG_DIR}/${name}.last")
if(EXISTS "${record}")
  file(READ "${record}" earlier)
  if(NOT earlier STREQUAL debug)
    file(REMOVE "${earlier}")
  endif()
endif()
file(MAKE_DIRECTORY "${folder}")
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug --compress-debug-sections=zlib "${PROGRAM}" "${debug}"
                COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${debug}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND "${OBJCOPY}" --strip-debug --strip-unneeded "--add-gnu-debuglink=${debug}" "${PROGRAM}"
                COMMAND_ERROR_IS_FATAL ANY)
file(WRITE "${record}" "${debug}")
