# The photo studio, photo fixes and scenes.
target_link_libraries(studio_cmd_photo PRIVATE pelmora::agent pelmora::brand pelmora::imageai pelmora::media
                                               pelmora::models pelmora::pelmora pelmora::secrets pelmora::workspace)
