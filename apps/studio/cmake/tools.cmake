# The tools and fonts commands and the catalogue set at start: the tools manifest component.
target_link_libraries(studio_lib PUBLIC pelmora::tools)
