/*
 * Decides which ad scenarios a production run may use and gathers the facts such a run starts
 * from. Scenarios come from the built-in library, looked up by id or walked in full for the list.
 * One rule shapes every answer: a scenario that works on a set of products is usable only as a
 * carousel without a series. A run's basis is built by value first and then resolved, so it is
 * returned only when no refusal applies.
 */
#include "context/catalog/ad_scenarios.hpp"

#include <algorithm>

#include "context/brand/brand_book.hpp"
#include "context/common/local_today.hpp"
#include "core/text.hpp"

namespace studio {
namespace {

// A series or a missing "carousel" format rules a set scenario out. Callers check `per` first,
// because this function does not.
bool set_scenario_runs(const production::Scenario& s) {
  return s.series.empty() && std::ranges::find(s.formats, "carousel") != s.formats.end();
}

// Only the blank test trims: "  " becomes none, while " 120 " is passed on with its spaces.
std::optional<std::string> unless_blank(const std::string& text) {
  if (core::trim_white_space(text).empty()) return std::nullopt;
  return text;
}

}  // namespace

bool scenario_fits_formats(std::string_view scenario_id, const std::vector<std::string>& formats) {
  const production::Scenario* s = production::find_ad_scenario(scenario_id);
  if (s == nullptr) return false;
  if (s->per != production::ScenarioPer::Set) return true;
  // The whole list must equal {"carousel"}, so {"post", "carousel"} is refused.
  return set_scenario_runs(*s) && formats == std::vector<std::string>{"carousel"};
}

std::vector<production::ScenarioProduct> scenario_products(const std::vector<workspace::Product>& products) {
  std::vector<production::ScenarioProduct> out;
  out.reserve(products.size());
  for (const auto& p : products)
    out.push_back({p.id, p.name, p.category, unless_blank(p.price), unless_blank(p.old_price), p.in_stock});
  return out;
}

core::Result<ScenarioJobBasis, CommandError> prepare_scenario_job(const workspace::Workspace& ws,
                                                                  std::string_view scope_key,
                                                                  std::string_view scenario_id,
                                                                  const production::Answers& answers,
                                                                  const std::vector<workspace::Product>& products) {
  const production::Scenario* s = production::find_ad_scenario(scenario_id);
  if (s == nullptr) return refusal(CommandError::ScenarioUnknown);
  if (s->per == production::ScenarioPer::Set && !set_scenario_runs(*s)) return refusal(CommandError::ScenarioUnavailable);
  // The basis holds its own copy of the scenario, and resolving reads the basis's members, so
  // readiness is judged on exactly the values the caller receives.
  ScenarioJobBasis basis{brand_book_or_default(ws, scope_key), scenario_products(products), *s, answers, local_today()};
  const auto resolution = production::resolve_ad_scenario(basis.scenario, basis.products, basis.book, basis.answers,
                                                          basis.today);
  if (!resolution.ready) return refusal(CommandError::ScenarioNotReady);
  return basis;
}

std::vector<AdScenarioView> list_ad_scenarios() {
  std::vector<AdScenarioView> out;
  for (const production::Scenario& s : production::ad_scenario_library().scenarios) {
    AdScenarioView row{s, true, s.formats};
    if (s.per == production::ScenarioPer::Set) {
      row.run_formats = {"carousel"};
      // Same condition as set_scenario_runs; the two must change together, or the list would offer
      // scenarios that prepare_scenario_job refuses.
      row.available = s.series.empty() && std::ranges::find(s.formats, "carousel") != s.formats.end();
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace studio
