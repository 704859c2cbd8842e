# The product catalogue and catalogue making: photo folders described into products, their colours
# folded to the base colour names of the production component.
target_link_libraries(studio_cmd_catalog PRIVATE pelmora::production pelmora::media pelmora::models ICU::uc)
