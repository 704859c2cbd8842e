# The brand book, its sync, the fix memory and the brand identity.
target_link_libraries(studio_cmd_brand PRIVATE pelmora::brand pelmora::media pelmora::models pelmora::pelmora
                                               pelmora::secrets pelmora::workspace)
