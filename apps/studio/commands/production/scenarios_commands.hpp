#pragma once
// The scenario and occasion commands: the advertising scenarios and what one needs for chosen
// products, the sales facts that scenarios read from the product
// catalogue, the built-in occasions with what a brand would see, and the selected brand's upcoming
// occasions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ipc/ipc_error.hpp"
#include "production/occasions.hpp"
#include "records/campaign.hpp"
#include "workspace/catalog.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// Stores the given sales facts (absent ones keep their value) of the selected brand's product and
// answers the product as stored.
core::Result<workspace::Product, ipc::IpcError> catalog_set_sales(workspace::Workspace& ws, const std::string& id,
                                                                  const workspace::SalesFacts& facts);

// Every built-in occasion in file order with its next date from today and whether a brand with
// this region and these choices shows it.
std::vector<production::CatalogOccasion> occasion_catalog(std::string region, std::vector<std::string> enabled,
                                                          std::vector<std::string> disabled);

// The selected brand's occasions within `horizon_days` (none: 60).
core::Result<production::UpcomingOccasions, ipc::IpcError> occasion_upcoming(workspace::Workspace& ws,
                                                                             std::optional<std::int64_t> horizon_days);

// What the scenario still needs for these products (in order, repeats kept) and its brief filled
// from the first of them; "scenario.unknown" before any other check.
core::Result<ScenarioResolveView, ipc::IpcError> scenario_resolve(workspace::Workspace& ws,
                                                                  const std::string& scenario_id,
                                                                  const std::vector<std::string>& product_ids,
                                                                  const std::map<std::string, std::string>& answers);

void register_scenarios_commands(CommandTable& t);

}  // namespace studio
