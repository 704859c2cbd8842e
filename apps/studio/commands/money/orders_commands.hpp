#pragma once
// The orders commands of the account's money and support side.

namespace studio {

class CommandTable;

void register_orders_commands(CommandTable& t);

}  // namespace studio
