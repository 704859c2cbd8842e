#pragma once
// The assistant's commands: the tool list for the front end.

#include <vector>

#include "agent/registry/listing.hpp"

namespace studio {

class CommandTable;

// All tools of the assistant's table in row order, unfiltered, each with its argument schema.
std::vector<agent::ToolInfo> get_tools();

void register_assistant_commands(CommandTable& t);

}  // namespace studio
