# Templates: the desktop catalogue, downloads, projects, publishing and curation.
target_link_libraries(studio_cmd_templates PRIVATE pelmora::agent pelmora::brand pelmora::imageai pelmora::lumara
                                                   pelmora::media pelmora::models pelmora::pelmora pelmora::secrets
                                                   pelmora::template pelmora::workspace PkgConfig::STUDIO_ARCHIVE
                                                   ICU::uc OpenSSL::Crypto)
