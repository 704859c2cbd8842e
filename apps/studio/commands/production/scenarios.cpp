// The advertising scenarios and the occasions calendar for the front end. Nothing here is stored;
// the built-in tables are read once and shared without locking.

#include "commands/production/scenarios.hpp"

#include "context/occasions.hpp"
#include "lib/command_table.hpp"

namespace studio {
namespace {

constexpr std::int64_t kDefaultHorizonDays = 60;

}  // namespace

std::vector<production::CatalogOccasion> occasion_catalog(std::string region, std::vector<std::string> enabled,
                                                          std::vector<std::string> disabled) {
  return production::catalog_rows(local_today(), region, enabled, disabled);
}

core::Result<production::UpcomingOccasions, ipc::IpcError> occasion_upcoming(workspace::Workspace& ws,
                                                                             std::optional<std::int64_t> horizon_days) {
  return upcoming_occasions(ws, horizon_days.value_or(kDefaultHorizonDays));
}

void register_scenarios_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("occasion_catalog", &occasion_catalog, arg<std::string>("region"), arg<std::vector<std::string>>("enabled"),
         arg<std::vector<std::string>>("disabled"));
  t.task("occasion_upcoming", &occasion_upcoming, ws, arg<std::optional<std::int64_t>>("horizonDays"));
}

}  // namespace studio
