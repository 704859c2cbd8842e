#pragma once
// The ad scenario of a production run: which scenarios a run can use in which formats, the product
// facts scenario code reads, and the basis of a scenario run (the brand book, the products' facts,
// the scenario, the answers and today) once the scenario is ready for these products.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brand/book.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "production/calendar.hpp"
#include "production/scenarios.hpp"
#include "records/campaign.hpp"
#include "workspace/catalog.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct ScenarioJobBasis {
  brand::BrandBook book;
  std::vector<production::ScenarioProduct> products;
  production::Scenario scenario;
  production::Answers answers;
  production::Date today;
};

// A set scenario runs only as a carousel, and only when it has no series and offers carousels.
bool scenario_fits_formats(std::string_view scenario_id, const std::vector<std::string>& formats);
// The products as scenario code reads them; a blank price is none.
std::vector<production::ScenarioProduct> scenario_products(const std::vector<workspace::Product>& products);

// "scenario.unknown", "scenario.unavailable" (a set scenario that cannot run) or
// "scenario.not_ready" (questions are open for these products).
core::Result<ScenarioJobBasis, CommandError> prepare_scenario_job(const workspace::Workspace& ws,
                                                                  std::string_view scope_key,
                                                                  std::string_view scenario_id,
                                                                  const production::Answers& answers,
                                                                  const std::vector<workspace::Product>& products);

// One row per built-in scenario in file order: a set scenario runs only as a carousel, and only
// when it has no series and offers carousels; every other scenario runs in its own formats.
std::vector<AdScenarioView> list_ad_scenarios();

}  // namespace studio
