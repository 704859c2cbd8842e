#pragma once
// The usage commands of the account's money and support side.

namespace studio {

class CommandTable;

void register_usage_commands(CommandTable& t);

}  // namespace studio
