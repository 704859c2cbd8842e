# Production: batches, campaigns, recipes, scenarios, the secretary and the automatic sync.
target_link_libraries(studio_cmd_production PRIVATE pelmora::agent pelmora::brand pelmora::imageai pelmora::lumara
                                                    pelmora::media pelmora::models pelmora::pelmora
                                                    pelmora::production pelmora::secrets pelmora::template
                                                    pelmora::workspace ICU::i18n)
