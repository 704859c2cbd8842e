/*
 * Reads readiness steps and scenario parts by handing each JSON value to its `pjson` rule. The
 * list readers turn a refused value into an empty list, while the single reference reports it as
 * nullopt.
 */
#include "pelmora/scenario_records.hpp"

#include "pelmora/reading.hpp"

namespace pelmora {

bool has_safe_id(const nlohmann::json& value) {
  return pjson::from_answer_with<std::string>(rules::dotted_key, member(value, "id")).has_value();
}

// An empty result may mean no steps or a refused value; the caller can't tell which.
std::vector<ReadinessStep> read_readiness_steps(const nlohmann::json* steps) {
  return pjson::from_answer_with<std::vector<ReadinessStep>>(rules::readiness_steps, steps).value_or(std::vector<ReadinessStep>{});
}

std::vector<ScenarioReason> read_scenario_reasons(const nlohmann::json* reasons) {
  return pjson::from_answer_with<std::vector<ScenarioReason>>(rules::scenario_reasons, reasons)
      .value_or(std::vector<ScenarioReason>{});
}

std::vector<ScenarioRef> read_scenario_also(const nlohmann::json* also) {
  return pjson::from_answer_with<std::vector<ScenarioRef>>(rules::scenario_also, also).value_or(std::vector<ScenarioRef>{});
}

std::optional<ScenarioRef> read_scenario_ref(const nlohmann::json& value) { return pjson::from_answer<ScenarioRef>(value); }

// Copies the ids of steps not yet ok, in their given order.
std::vector<std::string> open_step_ids(std::span<const ReadinessStep> steps) {
  std::vector<std::string> out;
  for (const ReadinessStep& s : steps)
    if (!s.ok) out.push_back(s.id);
  return out;
}

}  // namespace pelmora
