# Web reading and research: the page reader, the site reader, web search.
target_link_libraries(studio_lib PUBLIC pelmora::webread)
target_link_libraries(studio_lib PUBLIC OpenSSL::Crypto)
