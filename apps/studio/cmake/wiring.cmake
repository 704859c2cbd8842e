# The wiring (wiring/): the state every area takes and the list of every area.
target_link_libraries(studio_wiring PRIVATE pelmora::workspace pelmora::pelmora pelmora::secrets pelmora::media
                                            pelmora::template pelmora::lumara pelmora::imageai pelmora::agent
                                            pelmora::brand pelmora::models pelmora::production pelmora::tools
                                            pelmora::webread)

# What the programs and the tests link (studio_lib: the wiring and the objects of every domain):
# every component the layers name, public, since those programs are above every layer.
target_link_libraries(studio_lib PUBLIC pelmora::workspace pelmora::pelmora pelmora::secrets pelmora::media
                                        pelmora::template pelmora::lumara pelmora::imageai pelmora::agent
                                        pelmora::brand pelmora::capability pelmora::models pelmora::production
                                        pelmora::shim pelmora::localai pelmora::tools pelmora::webread
                                        PkgConfig::STUDIO_ARCHIVE ICU::uc ICU::i18n OpenSSL::Crypto)
