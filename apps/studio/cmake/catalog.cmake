# The product catalogue and catalogue making: photo folders described into products, their colours
# folded to the base colour names of the production component.
target_link_libraries(studio_cmd_catalog PRIVATE pelmora::agent pelmora::brand pelmora::imageai pelmora::media
                                                 pelmora::models pelmora::pelmora pelmora::production pelmora::secrets
                                                 pelmora::workspace ICU::uc)
