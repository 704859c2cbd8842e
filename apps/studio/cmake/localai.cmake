# Local AI on this PC: the ComfyUI the studio draws with, the local model store and its servers.
target_link_libraries(studio_lib PUBLIC pelmora::localai)
