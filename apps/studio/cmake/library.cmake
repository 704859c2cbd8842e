# The work library and the curation of its templates.
target_link_libraries(studio_cmd_library PRIVATE pelmora::media pelmora::template)
