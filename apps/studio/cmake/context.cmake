# The state and services the command domains share: every component a domain reaches through them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(STUDIO_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(studio_context PUBLIC pelmora::shim pelmora::localai pelmora::tools pelmora::webread
                                            PkgConfig::STUDIO_ARCHIVE ICU::uc ICU::i18n OpenSSL::Crypto)
