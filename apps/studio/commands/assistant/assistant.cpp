/*
 * Hands the assistant's tool table to the front end through one command, get_tools.
 */
#include "commands/assistant/assistant.hpp"

#include "lib/command_table.hpp"

namespace studio {

std::vector<agent::ToolInfo> get_tools() { return agent::tool_infos(); }

void register_assistant_commands(CommandTable& t) { t.task("get_tools", &get_tools); }

}  // namespace studio
