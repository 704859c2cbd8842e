# The team, its tasks, the inbox and the activity feed.
target_link_libraries(studio_cmd_team PRIVATE pelmora::brand pelmora::models pelmora::pelmora pelmora::secrets
                                              pelmora::workspace)
