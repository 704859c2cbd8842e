# The installed layout (`cmake --install`, `make install`, the Debian package):
#   bin/<program>                         a link to the program below, for the PATH;
#   lib/pelmora-studio/<program>          the four programs, side by side as in the build's bin/;
#   lib/pelmora-studio/resources/...      what they find beside themselves: the tools manifest's
#                                         bundled photo engine and the shipped fonts;
#   share/applications, share/icons/hicolor, share/metainfo: the menu entry, the icon, the
#                                         AppStream description.
# Every program finds its resources and its siblings from /proc/self/exe, which names the file the
# link points to, so the installed programs need no variable to find them. (The photo engine is an
# executable, which does not belong under share/.)
set(PELMORA_INSTALL_PROGRAM_DIR "lib/pelmora-studio")
set(PELMORA_INSTALL_RESOURCE_DIR "${PELMORA_INSTALL_PROGRAM_DIR}/resources")
# The package's two parts: the programs and their files, and the debug information split from them.
set(PELMORA_INSTALL_COMPONENT main)

# Release builds (the package's) keep the debug information of each program in a file of its own,
# found by the program's build ID, and the program itself stripped; `make test`'s builds keep -g
# inside. The split happens when the program links, so that what is installed (and the bundled
# engine's SHA-256 in the tools manifest) is the stripped file.
option(PELMORA_SPLIT_DEBUG "Split each program's debug information out at link time" OFF)
set(PELMORA_DEBUG_DIR "${PROJECT_BINARY_DIR}/debug")

# pelmora_split_debug(<target>): after <target> links, its debug information goes to
# debug/.build-id/<xx>/<rest>.debug and the program is stripped, with a link to that file.
function(pelmora_split_debug target)
  if(NOT PELMORA_SPLIT_DEBUG)
    return()
  endif()
  target_link_options(${target} PRIVATE "-Wl,--build-id=sha1")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -DPROGRAM=$<TARGET_FILE:${target}> -DDEBUG_DIR=${PELMORA_DEBUG_DIR}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DREADELF=${CMAKE_READELF} -P "${PROJECT_SOURCE_DIR}/cmake/split_debug.cmake"
    VERBATIM)
endfunction()

# pelmora_install_program(<target>): installs <target> into the program folder and its link into bin/.
function(pelmora_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION "${PELMORA_INSTALL_PROGRAM_DIR}" COMPONENT ${PELMORA_INSTALL_COMPONENT})
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(link "${PROJECT_BINARY_DIR}/install-links/${name}")
  file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/install-links")
  file(CREATE_LINK "../${PELMORA_INSTALL_PROGRAM_DIR}/${name}" "${link}" SYMBOLIC)
  install(FILES "${link}" DESTINATION bin COMPONENT ${PELMORA_INSTALL_COMPONENT})
endfunction()

# The split debug files, for the debug package (under lib/debug, where gdb looks for them by build ID).
install(DIRECTORY "${PELMORA_DEBUG_DIR}/" DESTINATION lib/debug COMPONENT debug OPTIONAL FILES_MATCHING PATTERN "*.debug")
