# What this PC can do: the machine probe and the feature verdicts of `check_capability`.
target_link_libraries(studio_lib PUBLIC pelmora::capability)
