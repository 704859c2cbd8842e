# This PC: the machine probe, the image engines, ComfyUI and its MCP server, the local AI models,
# the graphics card, the tools and fonts.
target_link_libraries(studio_cmd_localai PRIVATE pelmora::brand pelmora::capability pelmora::imageai pelmora::localai
                                                 pelmora::lumara pelmora::media pelmora::pelmora pelmora::secrets
                                                 pelmora::template pelmora::tools pelmora::workspace)
