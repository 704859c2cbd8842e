# The product catalogue: photo folders scanned and described into products, their colours folded to
# the base colour names of the production component.
target_link_libraries(studio_lib PUBLIC pelmora::production pelmora::media pelmora::models ICU::uc)
