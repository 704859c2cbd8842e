# The assistant: plans, tool arguments and the tool table.
target_link_libraries(studio_cmd_assistant PRIVATE pelmora::agent pelmora::brand pelmora::imageai pelmora::lumara
                                                   pelmora::media pelmora::models pelmora::pelmora pelmora::production
                                                   pelmora::secrets pelmora::template pelmora::webread
                                                   pelmora::workspace)
