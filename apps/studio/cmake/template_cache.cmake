# The brand scope of every brand-keyed table comes from the template cache's one rule.
target_link_libraries(studio_lib PUBLIC pelmora::template)
