# The work library and the curation of its templates.
target_link_libraries(studio_cmd_library PRIVATE pelmora::agent pelmora::brand pelmora::imageai pelmora::media
                                                 pelmora::pelmora pelmora::secrets pelmora::template
                                                 pelmora::workspace)
