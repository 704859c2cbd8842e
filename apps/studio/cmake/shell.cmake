# The shell domain's commands (files, the workspace) and the window program: start-up, the setup hook,
# the packed front end, the icon, the desktop entry and the update key.
target_link_libraries(studio_cmd_shell PRIVATE pelmora::brand pelmora::pelmora pelmora::secrets pelmora::workspace
                                               fmt::fmt nlohmann_json::nlohmann_json)

# The desktop shell (studio_shell): the packed front end, the window icon, the desktop entry and the
# GUI tests.
target_compile_definitions(studio_shell PRIVATE $<$<CONFIG:Debug>:PELMORA_DEVELOPMENT_BUILD>)

# The cloud service's default address: the page may frame its origin, and the front end's build
# compiles it in.
target_compile_definitions(studio_shell PRIVATE PELMORA_CLOUD_ORIGIN="${studio_cloud_origin}")

# The front end: built with `npm run build` into ui/dist when its packages are installed
# (scripts/deps), and packed into the program. Without it only a build made for tests
# (PELMORA_TEST_SEAMS) packs the fixture front end; any other stops here.
set(studio_ui "${CMAKE_CURRENT_SOURCE_DIR}/ui")
find_program(STUDIO_NPM npm)
if(NOT PELMORA_TEST_SEAMS AND NOT (EXISTS "${studio_ui}/package.json" AND EXISTS "${studio_ui}/node_modules" AND STUDIO_NPM))
  message(FATAL_ERROR "The studio's front end cannot be built: its npm packages (apps/studio/ui/node_modules) or npm "
                      "itself are missing. Run scripts/deps (it needs Node.js 20.19 or later on the PATH), then "
                      "configure again.")
endif()
if(EXISTS "${studio_ui}/package.json" AND EXISTS "${studio_ui}/node_modules" AND STUDIO_NPM)
  file(GLOB_RECURSE studio_ui_inputs CONFIGURE_DEPENDS
    "${studio_ui}/src/*" "${studio_ui}/public/*")
  list(FILTER studio_ui_inputs EXCLUDE REGEX "\\.test\\.tsx?$")
  add_custom_command(OUTPUT "${studio_ui}/dist/index.html"
    COMMAND ${CMAKE_COMMAND} -E env "PELMORA_SERVER_URL=${PELMORA_SERVER_URL}" ${STUDIO_NPM} run build --silent
    WORKING_DIRECTORY "${studio_ui}"
    DEPENDS ${studio_ui_inputs} "${studio_ui}/package.json" "${studio_ui}/package-lock.json"
            "${studio_ui}/index.html" "${studio_ui}/vite.config.ts" "${studio_ui}/tsconfig.json"
            # joins the navigation symbols cut from two fonts into one
            "${studio_ui}/scripts/join-symbol-fonts.py"
            # the command set, from which the page's command list is generated
            "${CMAKE_CURRENT_SOURCE_DIR}/commands/command_set.tsv"
            # the error messages, one file with ondrix's catalogue
            "${PROJECT_SOURCE_DIR}/components/ipc/error_messages.json"
    COMMENT "Building the front end (npm run build)"
    VERBATIM)
  pelmora_pack_frontend(studio_shell DIST "${studio_ui}/dist" FUNCTION studio::packed_front_end
                        DEPENDS "${studio_ui}/dist/index.html")
  set(STUDIO_REAL_UI TRUE)
  # The packed source, which the GUI tests' bare window compiles too (the same page bytes).
  set(STUDIO_PACKED_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/packed/studio_packed_front_end.cpp")
else()
  pelmora_pack_frontend(studio_shell DIST "${PROJECT_SOURCE_DIR}/platform/tests/fixture_ui" FUNCTION studio::packed_front_end)
endif()

# The icon: drawn once as SVG, compiled in as the windows' icon and installed in the hicolor theme
# (the SVG, and PNG files for desktops that want them).
set(studio_icon_svg "${CMAKE_CURRENT_SOURCE_DIR}/icons/com.pelmora.studio.svg")
set(studio_icon_pngs "${CMAKE_CURRENT_BINARY_DIR}/icons")
set(studio_icon_png_sizes 16 24 32 48 64 128 256)
pelmora_window_icon(studio_shell SVG "${studio_icon_svg}" FUNCTION studio::window_icon PNG_DIR "${studio_icon_pngs}"
                    WINDOW_SIZES 16 24 32 48 64 128 PNG_SIZES ${studio_icon_png_sizes})

# The menu entry (the program opens "pelmora:" links) and the AppStream description, from
# packaging/. The program's target is made after this file.
set(studio_packaging "${PROJECT_SOURCE_DIR}/packaging")
file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/lib/version.hpp" studio_version_line REGEX "kAppVersion = \"[^\"]+\"")
string(REGEX MATCH "\"([^\"]+)\"" _ "${studio_version_line}")
set(PELMORA_APP_VERSION "${CMAKE_MATCH_1}" CACHE INTERNAL "The program's version (lib/version.hpp)")
configure_file("${studio_packaging}/com.pelmora.studio.desktop" "${CMAKE_CURRENT_BINARY_DIR}/com.pelmora.studio.desktop" COPYONLY)
configure_file("${studio_packaging}/com.pelmora.studio.metainfo.xml" "${CMAKE_CURRENT_BINARY_DIR}/com.pelmora.studio.metainfo.xml" @ONLY)
function(studio_shell_install)
  if(TARGET pelmora_studio)
    set(c COMPONENT ${PELMORA_INSTALL_COMPONENT})
    pelmora_install_program(pelmora_studio)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/com.pelmora.studio.desktop" DESTINATION share/applications ${c})
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/com.pelmora.studio.metainfo.xml" DESTINATION share/metainfo ${c})
    install(FILES "${studio_icon_svg}" DESTINATION share/icons/hicolor/scalable/apps ${c})
    foreach(size IN LISTS studio_icon_png_sizes)
      install(FILES "${studio_icon_pngs}/${size}x${size}.png" DESTINATION "share/icons/hicolor/${size}x${size}/apps"
              RENAME com.pelmora.studio.png ${c})
    endforeach()
    install(FILES "${studio_icon_pngs}/256x256.png" DESTINATION share/icons/hicolor/128x128@2/apps
            RENAME com.pelmora.studio.png ${c})
  endif()
endfunction()
cmake_language(DEFER CALL studio_shell_install)

# Libraries no start needs, each with a tree of libraries of its own, load when first used rather
# than at every start: the image library (libvips), the HTTP clients (libcurl, cpp-httplib),
# libarchive and the regular expressions (RE2). GTK, WebKit and the rest load at start as they do
# for any WebKitGTK window, but the speech voice that WebKit's tree loads, and that binds some
# 31,000 symbols to itself, is searched first (pelmora_scope_first).
function(studio_start_up_link target)
  pelmora_lazy_libraries(${target} vips:vips libcurl:curl cpp-httplib:cpp-httplib libarchive:archive re2:re2)
  pelmora_scope_first(${target} PKG webkit2gtk-4.1 LIBRARIES libflite_cmu_time_awb.so.1)
endfunction()
function(studio_lazy_libraries_of_the_program)
  if(TARGET pelmora_studio)
    studio_start_up_link(pelmora_studio)
  endif()
endfunction()
cmake_language(DEFER CALL studio_lazy_libraries_of_the_program)

if(PELMORA_BUILD_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/gui_tests/CMakeLists.txt")
  add_subdirectory("${CMAKE_CURRENT_SOURCE_DIR}/gui_tests" "${CMAKE_CURRENT_BINARY_DIR}/gui_tests")
endif()

# Desktop services: the public key that verifies self-updates (the Base64 text of a minisign public
# key file, 152 characters). Release builds set the key of their own signing key pair.
set(PELMORA_UPDATE_PUBLIC_KEY
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMjE5NkQ0OTdEMDk3NzFDMQpSV1RCY1pmUWw5U1dJV2RyZEVZWnVicW5kSXQwTk02dHRzUFVwbFZwWXJ1eFFuTlVtRUcvS0RmSQo="
  CACHE STRING "Public key (minisign, Base64 of the key file) that verifies self-updates")
string(LENGTH "${PELMORA_UPDATE_PUBLIC_KEY}" studio_update_key_length)
if(NOT studio_update_key_length EQUAL 152)
  message(FATAL_ERROR "PELMORA_UPDATE_PUBLIC_KEY must be 152 characters of Base64 text")
endif()
set_property(SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/shell/update_config.cpp" APPEND PROPERTY
  COMPILE_DEFINITIONS "PELMORA_UPDATE_PUBLIC_KEY=\"${PELMORA_UPDATE_PUBLIC_KEY}\"")
