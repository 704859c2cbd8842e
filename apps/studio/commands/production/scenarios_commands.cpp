// The advertising scenarios with what one needs for chosen products, the products' sales facts
// and the occasions calendar for the front end. Only the sales facts are stored; the built-in tables are read once and shared without
// locking.

#include "commands/production/scenarios_commands.hpp"

#include <algorithm>

#include "context/catalog/ad_scenarios.hpp"
#include "context/brand/brand_book.hpp"
#include "context/catalog/catalog_store.hpp"
#include "context/common/cloud_context.hpp"
#include "context/production/brand_occasions.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/workspace.hpp"
#include "production/scenarios.hpp"
#include "records/catalog_records.hpp"
#include "workspace/catalog.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

// Used only when the caller gives no horizon; an explicit 0 is passed on as 0 and not replaced by
// 60.
constexpr std::int64_t kDefaultHorizonDays = 60;

}  // namespace

core::Result<workspace::Product, ipc::IpcError> catalog_set_sales(workspace::Workspace& ws, const std::string& id,
                                                                  const workspace::SalesFacts& facts) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  return apply_catalog_sales(ws, scope, id, facts);
}

// No workspace takes part: region and choices come from the caller, so the rows can show the
// effect of choices that are not stored anywhere.
std::vector<production::CatalogOccasion> occasion_catalog(std::string region, std::vector<std::string> enabled,
                                                          std::vector<std::string> disabled) {
  return production::catalog_rows(local_today(), region, enabled, disabled);
}

core::Result<production::UpcomingOccasions, ipc::IpcError> occasion_upcoming(workspace::Workspace& ws,
                                                                             std::optional<std::int64_t> horizon_days) {
  return upcoming_occasions(ws, horizon_days.value_or(kDefaultHorizonDays));
}

// Gathers the products, the brand book and today's date, then answers two things from them: what
// the scenario still needs, judged over all the products, and the brief, filled from one. It reads
// the workspace without storing anything.
core::Result<ScenarioResolveView, ipc::IpcError> scenario_resolve(workspace::Workspace& ws,
                                                                  const std::string& scenario_id,
                                                                  const std::vector<std::string>& product_ids,
                                                                  const std::map<std::string, std::string>& answers) {
  // The pointer stays in use until the return, where it is dereferenced twice, so the null test
  // must remain ahead of everything else.
  const production::Scenario* scenario = production::find_ad_scenario(scenario_id);
  if (scenario == nullptr) return core::unexpected(ipc::IpcError(ipc::IpcErrorVariant::ScenarioUnknown));
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  std::vector<workspace::Product> products;
  // Products are read one by one in the caller's order, and the first failure ends the command, so
  // there is never an answer for part of the list. The ids P2, P1, P2 give three entries, with P2
  // read twice.
  for (const auto& id : product_ids) {
    auto product = workspace::get_product(ws, scope, id);
    if (!product) return core::unexpected(workspace_error_to_ipc(product.error()));
    // The result says whether the read worked, the optional inside it whether this brand has the
    // product. Both must be tested before the double dereference below.
    if (!*product) return core::unexpected(ipc::IpcError(ipc::IpcErrorVariant::CatalogNotFound));
    products.push_back(std::move(**product));
  }
  const auto views = scenario_products(products);
  // This call answers a book and not a result, so a brand without one does not stop the command.
  const brand::BrandBook book = brand_book_or_default(ws, scope);
  // Read once and used for both parts of the answer, so they agree on the date even when midnight
  // falls between the two calls.
  const production::Date today = local_today();
  // Holds at most one product: views A, B, C leave only A for the brief. With no products it stays
  // empty, and the test is needed because front() on an empty vector is undefined.
  std::vector<production::ScenarioProduct> first;
  if (!views.empty()) first.push_back(views.front());
  return ScenarioResolveView{production::resolve_ad_scenario(*scenario, views, book, answers, today),
                             production::fill_scenario_brief(*scenario, first, book, answers, today)};
}

// The occasion catalogue and the scenario list are bound without the workspace, so they can be
// answered when no brand is selected; the other commands here receive it.
void register_scenarios_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("catalog_set_sales", &catalog_set_sales, ws, arg<std::string>("id"), arg<workspace::SalesFacts>("facts"));
  t.task("occasion_catalog", &occasion_catalog, arg<std::string>("region"), arg<std::vector<std::string>>("enabled"),
         arg<std::vector<std::string>>("disabled"));
  t.task("scenario_list", &list_ad_scenarios);
  t.task("scenario_resolve", &scenario_resolve, ws, arg<std::string>("scenarioId"),
         arg<std::vector<std::string>>("productIds"), arg<std::map<std::string, std::string>>("answers"));
  t.task("occasion_upcoming", &occasion_upcoming, ws, arg<std::optional<std::int64_t>>("horizonDays"));
}

}  // namespace studio
