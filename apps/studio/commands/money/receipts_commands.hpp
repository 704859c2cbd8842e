#pragma once
// The receipts commands of the account's money and support side.

namespace studio {

class CommandTable;

void register_receipts_commands(CommandTable& t);

}  // namespace studio
