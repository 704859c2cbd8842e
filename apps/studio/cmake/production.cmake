# Production: batches, campaigns, recipes, scenarios, the secretary and the automatic sync.
target_link_libraries(studio_cmd_production PRIVATE pelmora::production ICU::i18n)
