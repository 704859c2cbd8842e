# Campaigns: local posting times become instants through ICU's time zones.
target_link_libraries(studio_lib PUBLIC ICU::i18n)
