# Brand commands and the brand identity: the brand book model, the picture work of logos.
target_link_libraries(studio_lib PUBLIC pelmora::brand pelmora::media)
