# Wallet, orders, receipts, finance, usage and support.
target_link_libraries(studio_cmd_money PRIVATE pelmora::brand pelmora::pelmora pelmora::secrets pelmora::workspace)
