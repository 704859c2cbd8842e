# The photo studio, photo fixes and scenes.
target_link_libraries(studio_cmd_photo PRIVATE pelmora::models pelmora::pelmora pelmora::media pelmora::imageai)
