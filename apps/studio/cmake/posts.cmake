# Posts: the queue and sending, captions, copy, the article cover and image prompts.
target_link_libraries(studio_cmd_posts PRIVATE pelmora::agent pelmora::brand pelmora::imageai pelmora::media
                                               pelmora::models pelmora::pelmora pelmora::secrets pelmora::workspace)
