#pragma once
// The scenario and occasion commands: the built-in occasions with what a brand would see, and the
// selected brand's upcoming occasions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "production/occasions.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// Every built-in occasion in file order with its next date from today and whether a brand with
// this region and these choices shows it.
std::vector<production::CatalogOccasion> occasion_catalog(std::string region, std::vector<std::string> enabled,
                                                          std::vector<std::string> disabled);

// The selected brand's occasions within `horizon_days` (none: 60).
core::Result<production::UpcomingOccasions, ipc::IpcError> occasion_upcoming(workspace::Workspace& ws,
                                                                             std::optional<std::int64_t> horizon_days);

void register_scenarios_commands(CommandTable& t);

}  // namespace studio
