# The desktop shell: the platform layer, the packed front end, the desktop entry and the GUI tests.
target_link_libraries(studio_lib PUBLIC pelmora::platform)
target_compile_definitions(studio_lib PRIVATE $<$<CONFIG:Debug>:PELMORA_DEVELOPMENT_BUILD>)

# The real front end once it is built (npm run build), else the fixture front end.
set(studio_ui_dist "${CMAKE_CURRENT_SOURCE_DIR}/ui/dist")
if(NOT EXISTS "${studio_ui_dist}/index.html")
  set(studio_ui_dist "${PROJECT_SOURCE_DIR}/platform/tests/fixture_ui")
endif()
pelmora_pack_frontend(studio_lib DIST "${studio_ui_dist}" FUNCTION studio::packed_front_end)

# Desktop entry: the program opens "pelmora:" links. The program's target is made after this file.
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/cmake/com.pelmora.studio.desktop.in"
               "${CMAKE_CURRENT_BINARY_DIR}/com.pelmora.studio.desktop" COPYONLY)
function(studio_shell_install)
  if(TARGET pelmora_studio)
    install(TARGETS pelmora_studio RUNTIME DESTINATION bin)
    install(FILES "${CMAKE_CURRENT_BINARY_DIR}/com.pelmora.studio.desktop" DESTINATION share/applications)
  endif()
endfunction()
cmake_language(DEFER CALL studio_shell_install)

if(PELMORA_BUILD_TESTS AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/gui_tests/CMakeLists.txt")
  add_subdirectory("${CMAKE_CURRENT_SOURCE_DIR}/gui_tests" "${CMAKE_CURRENT_BINARY_DIR}/gui_tests")
endif()
target_link_libraries(studio_lib PUBLIC pelmora::workspace)
