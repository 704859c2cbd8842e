# Web reading, web search and research.
target_link_libraries(studio_cmd_web PRIVATE pelmora::webread pelmora::pelmora OpenSSL::Crypto)
