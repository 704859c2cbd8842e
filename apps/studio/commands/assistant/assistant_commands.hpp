#pragma once
// The assistant's commands: planning a request, running a kept plan one call at a time,
// discarding it, the tool list for the front end, and the chat sessions.

#include <optional>
#include <string>
#include <vector>

#include "agent/registry/listing.hpp"
#include "context/assistant/executor.hpp"
#include "context/assistant/planner.hpp"
#include "lib/app_handle.hpp"

namespace studio {

class CommandTable;

// All tools of the assistant's table in row order, unfiltered, each with its argument schema.
std::vector<agent::ToolInfo> get_tools();

// What assistant_execute hands the executor: the page step reported done wins over the failed one.
std::optional<PageReport> page_report_of(const std::optional<std::string>& done, const std::optional<std::string>& failed);

void register_assistant_commands(CommandTable& t);

}  // namespace studio
