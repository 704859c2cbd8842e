#pragma once
// The finance commands of the account's money and support side.

namespace studio {

class CommandTable;

void register_finance_commands(CommandTable& t);

}  // namespace studio
