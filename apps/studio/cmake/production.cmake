# Production planning: the occasions calendar, Solar Hijri dates and the advertising scenarios.
target_link_libraries(studio_lib PUBLIC pelmora::production)
