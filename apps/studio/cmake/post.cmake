# The post queue, sending and copywriting: pictures are checked through the media component.
target_link_libraries(studio_lib PUBLIC pelmora::media)
