#pragma once
#include "lib/command_table.hpp"

namespace studio {

// Registers the commands of every area (commands/areas.def) into `table`.
void register_all_commands(CommandTable& table);

}  // namespace studio
