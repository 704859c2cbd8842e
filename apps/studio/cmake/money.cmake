# Wallet, orders, receipts, finance, usage and support.
target_link_libraries(studio_cmd_money PRIVATE pelmora::pelmora)
