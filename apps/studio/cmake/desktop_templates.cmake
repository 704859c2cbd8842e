# The desktop template store: the cloud client's store calls and ticket downloads, the template
# cache, and ICU for the lower case of the template classification.
target_link_libraries(studio_lib PUBLIC pelmora::pelmora pelmora::template ICU::uc)
