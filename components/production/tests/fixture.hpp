/*
 * Builds dates, products and campaigns from a few arguments, looks up built-in scenarios by id,
 * and gives GoogleTest a printer for findings. The printer has to stay in the namespace of
 * ScenarioFinding, because GoogleTest finds it through the argument's type.
 */
#pragma once
// Small builders shared by the production tests.

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "production/scenarios.hpp"

namespace production {
// Readable failures: the JSON form of a finding.
inline void PrintTo(const ScenarioFinding& f, std::ostream* os) { *os << pjson::to_text(f); }
}  // namespace production

namespace fixture {

inline production::Date ymd(int y, unsigned m, unsigned d) {
  return production::Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

// Leaving the price out means the product has none, which differs from an empty price text.
inline production::ScenarioProduct product(std::string id, std::optional<std::string> price = std::nullopt,
                                           std::string name = "") {
  production::ScenarioProduct p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.price = std::move(price);
  return p;
}

// The id must belong to a built-in scenario, since the lookup result is dereferenced directly.
// Copy the scenario before changing it.
inline const production::Scenario& scenario(const char* id) { return *production::find_ad_scenario(id); }

inline brand::Campaign campaign(std::string from, std::string to, std::string kind, std::string value) {
  brand::Campaign c;
  c.title = "c";
  c.from = std::move(from);
  c.to = std::move(to);
  c.offer.kind = std::move(kind);
  c.offer.value = std::move(value);
  return c;
}

}  // namespace fixture
