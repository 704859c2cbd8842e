#pragma once
// The wallet commands of the account's money and support side.

namespace studio {

class CommandTable;

void register_wallet_commands(CommandTable& t);

}  // namespace studio
