# Templates: the desktop catalogue, downloads, projects, publishing and curation.
target_link_libraries(studio_cmd_templates PRIVATE pelmora::template pelmora::lumara pelmora::media pelmora::imageai
                                                   pelmora::models pelmora::pelmora PkgConfig::STUDIO_ARCHIVE ICU::uc
                                                   OpenSSL::Crypto)
