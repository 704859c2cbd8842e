# The assistant: plans, tool arguments and the tool table.
target_link_libraries(studio_cmd_assistant PRIVATE pelmora::agent)
