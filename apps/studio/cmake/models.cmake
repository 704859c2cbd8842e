# Language-model connections, providers and the model directory.
target_link_libraries(studio_cmd_models PRIVATE pelmora::models pelmora::secrets pelmora::workspace)
