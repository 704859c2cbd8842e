# Curation of layered files into templates: ZIP intake through libarchive, names from code page 437
# through ICU, digests through OpenSSL, and the template, photo engine and picture components.
find_package(PkgConfig REQUIRED)
pkg_check_modules(STUDIO_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
target_link_libraries(studio_lib PUBLIC pelmora::template pelmora::lumara pelmora::media PkgConfig::STUDIO_ARCHIVE
                                        ICU::uc OpenSSL::Crypto)
