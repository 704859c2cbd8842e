# Language-model routing: the models component, its commands and the routing host.
target_link_libraries(studio_lib PUBLIC pelmora::models)
