# Web reading, web search and research.
target_link_libraries(studio_cmd_web PRIVATE pelmora::brand pelmora::media pelmora::pelmora pelmora::secrets
                                             pelmora::webread pelmora::workspace OpenSSL::Crypto)
