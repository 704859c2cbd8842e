# The assistant: its tool table, plan model and argument records (shared with ondrix).
target_link_libraries(studio_lib PUBLIC pelmora::agent)
