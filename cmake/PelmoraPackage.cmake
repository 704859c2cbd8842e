# The Debian packages, made by CPack from the install rules (`make package` configures build-release/
# for them): pelmora-studio, the programs and their files under /usr, and pelmora-studio-dbgsym, the
# debug information split from them (/usr/lib/debug/.build-id/, found by gdb from the build ID).
# The studio's dependencies are read from the libraries its programs link (dpkg-shlibdeps), plus the
# libraries the studio loads only when first used, which no program names as needed, and the fonts
# the photo engine sets desktop families in; PelmoraPackageDepends.cmake merges the two lists.
set(PELMORA_PACKAGE_NAME pelmora-studio)

# The documentation every package carries: its copyright and its changelog.
set(pelmora_doc "${PROJECT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${pelmora_doc}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${pelmora_doc}/changelog" @ONLY)
find_program(PELMORA_GZIP gzip)
if(PELMORA_GZIP)
  execute_process(COMMAND "${PELMORA_GZIP}" -9nf "${pelmora_doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
  foreach(component main debug)
    set(name ${PELMORA_PACKAGE_NAME})
    if(component STREQUAL "debug")
      set(name ${PELMORA_PACKAGE_NAME}-dbgsym)
    endif()
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${pelmora_doc}/changelog.gz"
            DESTINATION "share/doc/${name}" COMPONENT ${component})
  endforeach()
endif()

install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides" DESTINATION share/lintian/overrides
        RENAME ${PELMORA_PACKAGE_NAME} COMPONENT main)

# The lazily loaded libraries' packages: the package that holds each library's file, at least at the
# version installed here.
function(pelmora_package_of_library out pkg library)
  pkg_check_modules(PELMORA_PKG_${library} QUIET ${pkg})
  set(found "")
  foreach(candidate IN LISTS PELMORA_PKG_${library}_LINK_LIBRARIES)
    if(candidate MATCHES "/lib${library}\\.so$")
      file(REAL_PATH "${candidate}" found)
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
  if(NOT found)
    return()
  endif()
  execute_process(COMMAND dpkg-query -S "${found}" OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR NOT owner MATCHES "^([^:, ]+)")
    return()
  endif()
  set(package "${CMAKE_MATCH_1}")
  # The development package names the link; the runtime library is the one that holds the soname.
  execute_process(COMMAND "${CMAKE_READELF}" -d "${found}" OUTPUT_VARIABLE dynamic)
  if(dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    get_filename_component(dir "${found}" DIRECTORY)
    file(REAL_PATH "${dir}/${CMAKE_MATCH_1}" runtime)
    execute_process(COMMAND dpkg-query -S "${runtime}" OUTPUT_VARIABLE owner RESULT_VARIABLE rc ERROR_QUIET)
    if(rc EQUAL 0 AND owner MATCHES "^([^:, ]+)")
      set(package "${CMAKE_MATCH_1}")
    endif()
  endif()
  execute_process(COMMAND dpkg-query -W -f=\${Version} "${package}" OUTPUT_VARIABLE version ERROR_QUIET)
  string(REGEX REPLACE "-[^-]*$" "" upstream "${version}")
  if(upstream)
    set(${out} "${package} (>= ${upstream})" PARENT_SCOPE)
  else()
    set(${out} "${package}" PARENT_SCOPE)
  endif()
endfunction()

set(pelmora_lazy_depends "")
if(PELMORA_SPLIT_DEBUG)  # the package's configuration
# Every library some program loads when first used (pelmora_lazy_library), whichever program it is.
get_property(pelmora_lazy_libraries GLOBAL PROPERTY PELMORA_LAZY_LIBRARIES)
list(REMOVE_DUPLICATES pelmora_lazy_libraries)
foreach(pair IN LISTS pelmora_lazy_libraries)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 pkg)
  list(GET pair 1 library)
  pelmora_package_of_library(dep ${pkg} ${library})
  if(dep)
    list(APPEND pelmora_lazy_depends "${dep}")
  endif()
endforeach()
endif()
# Metric twins of the desktop families templates name (Arial, Helvetica, Times New Roman, Courier
# New; Calibri; Cambria), which the photo engine sets their texts in, and DejaVu, its stand-in for
# the Latin text of the families that have no twin (Tahoma, Verdana, Segoe UI …).
list(APPEND pelmora_lazy_depends fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-dejavu-core)
list(JOIN pelmora_lazy_depends ", " pelmora_lazy_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PELMORA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION "${PELMORA_APP_VERSION}")
set(CPACK_PACKAGE_VENDOR Pelmora)
set(CPACK_PACKAGE_CONTACT "Pelmora <studio@pelmora.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main debug)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The debug files are compressed already: xz gains little on them, so its threads at least share the work.
set(CPACK_THREADS 4)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Pelmora <studio@pelmora.app>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://pelmora.app")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
file(READ "${PROJECT_SOURCE_DIR}/packaging/description.txt" pelmora_description)
string(STRIP "${pelmora_description}" pelmora_description)

set(CPACK_DEBIAN_MAIN_PACKAGE_NAME ${PELMORA_PACKAGE_NAME})
set(CPACK_DEBIAN_MAIN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_MAIN_DESCRIPTION "${pelmora_description}")
set(CPACK_COMPONENT_MAIN_DESCRIPTION "${pelmora_description}")
set(CPACK_DEBIAN_MAIN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS "${pelmora_lazy_depends}")
# Turns the shlibdeps step off and writes the merged Depends in its place.
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PelmoraPackageDepends.cmake")
# The window's needs that no library names: the web view's processes and a keyring for the secrets.
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, dbus-user-session, xdg-utils")

set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME ${PELMORA_PACKAGE_NAME}-dbgsym)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_DESCRIPTION "debug symbols for pelmora-studio
The debug information of the programs of pelmora-studio, found by gdb from
each program's build ID.")
set(CPACK_COMPONENT_DEBUG_DESCRIPTION "${CPACK_DEBIAN_DEBUG_DESCRIPTION}")
set(CPACK_DEBIAN_DEBUG_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "${PELMORA_PACKAGE_NAME} (= ${PELMORA_APP_VERSION})")
include(CPack)

# The install rules, checked on this build: the scratch prefix holds exactly the expected files, and
# the studio installed there starts and shows its first page.
if(PELMORA_BUILD_TESTS AND TARGET pelmora_studio)
  set(pelmora_scratch_prefix "${PROJECT_BINARY_DIR}/install-check")
  add_test(NAME install_tree COMMAND "${PROJECT_SOURCE_DIR}/packaging/tests/install-check"
                                     "${PROJECT_BINARY_DIR}" "${pelmora_scratch_prefix}")
  add_test(NAME installed_studio_starts COMMAND "${PROJECT_SOURCE_DIR}/packaging/tests/installed-start"
                                                "${pelmora_scratch_prefix}/bin/pelmora_studio" "${PROJECT_BINARY_DIR}/install-start")
  add_test(NAME install_tree_cleanup COMMAND "${CMAKE_COMMAND}" -E rm -rf "${pelmora_scratch_prefix}"
                                                                   "${PROJECT_BINARY_DIR}/install-start")
  # The Depends the package would get from the installed tree: each package once, at the higher
  # bound, the fonts among them.
  add_test(NAME package_depends COMMAND "${PROJECT_SOURCE_DIR}/packaging/tests/depends-check"
                                        "${PROJECT_SOURCE_DIR}/cmake/PelmoraPackageDepends.cmake" "${pelmora_scratch_prefix}")
  set_tests_properties(package_depends PROPERTIES FIXTURES_REQUIRED pelmora_installed)
  set_tests_properties(install_tree PROPERTIES FIXTURES_SETUP pelmora_installed)
  set_tests_properties(installed_studio_starts PROPERTIES FIXTURES_REQUIRED pelmora_installed LABELS gui PROCESSORS 2
                                                          TIMEOUT 200)
  set_tests_properties(install_tree_cleanup PROPERTIES FIXTURES_CLEANUP pelmora_installed)
endif()
