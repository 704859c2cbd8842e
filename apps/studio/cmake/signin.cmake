# Sign-in, the account, onboarding, the setup checklist, lessons, the web panel and updates.
target_link_libraries(studio_cmd_signin PRIVATE pelmora::brand pelmora::imageai pelmora::pelmora pelmora::secrets
                                                pelmora::workspace OpenSSL::Crypto)
