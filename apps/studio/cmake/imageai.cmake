# The image AI engines' face, their errors and the process-wide GPU queue with its "gpu-queue" relay.
target_link_libraries(studio_lib PUBLIC pelmora::imageai)
