#pragma once
// The lists of the brain's scenario answers: the readiness steps, the reasons of a simulation and
// the scenarios a simulated message also fits, with the reference reader of one scenario.
//
// A key text is a string cleaned to 60 characters that is then 1 to 60 ASCII letters, digits, "."
// and "_" (a valid longer string gives its first 60).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/record_rules.hpp"

namespace pelmora {

// One step of the brain's readiness; read only with a key-text id.
struct ReadinessStep {
  std::string id;
  std::string label;
  std::string area;  // a key text, or empty
  bool ok = false;
  std::uint32_t have = 0;
  std::uint32_t want = 0;
  friend bool operator==(const ReadinessStep&, const ReadinessStep&) = default;
};

// One reason of a simulation; read only with a key-text id.
struct ScenarioReason {
  std::string id;
  std::string label;
  friend bool operator==(const ScenarioReason&, const ScenarioReason&) = default;
};
using SimulationReason = ScenarioReason;

// A scenario a message fell under or would also fit; refused without a key-text key.
struct ScenarioRef {
  std::string key;
  std::string title;
  std::string level;  // a key text, or empty
  friend bool operator==(const ScenarioRef&, const ScenarioRef&) = default;
};

// The object's "id" is a key text.
bool has_safe_id(const nlohmann::json& value);
// The first 20 steps, 12 reasons and 20 scenario references that read, in array order; entries
// that do not read are skipped and not counted. Anything but an array gives none.
std::vector<ReadinessStep> read_readiness_steps(const nlohmann::json* steps);
std::vector<ScenarioReason> read_scenario_reasons(const nlohmann::json* reasons);
std::vector<ScenarioRef> read_scenario_also(const nlohmann::json* also);
std::optional<ScenarioRef> read_scenario_ref(const nlohmann::json& value);
inline std::optional<ScenarioRef> read_scenario_hint(const nlohmann::json& value) { return read_scenario_ref(value); }
// The ids of the steps that are not ok, in step order.
std::vector<std::string> open_step_ids(std::span<const ReadinessStep> steps);

namespace rules {
inline constexpr AnswerRule readiness_steps{.shape = AnswerShape::List, .count = Count::Kept, .kept = 20};
inline constexpr AnswerRule scenario_reasons{.shape = AnswerShape::List, .count = Count::Kept, .kept = 12};
inline constexpr AnswerRule scenario_also{.shape = AnswerShape::List, .count = Count::Kept, .kept = 20};
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::ReadinessStep> {
  using T = pelmora::ReadinessStep;
  static constexpr auto desc = pjson::record<T>(
      "ReadinessStep", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::dotted_key), pjson::must),
      PELMORA_F(T, label, pjson::answer(pcr::text<200>)), PELMORA_F(T, area, pjson::answer(pcr::dotted_key)),
      PELMORA_F(T, ok, pjson::answer(pcr::flag)), PELMORA_F(T, have, pjson::answer(pcr::capped<100000000>)),
      PELMORA_F(T, want, pjson::answer(pcr::capped<100000000>)));
};

template <>
struct pjson::Describe<pelmora::ScenarioReason> {
  using T = pelmora::ScenarioReason;
  static constexpr auto desc =
      pjson::record<T>("ScenarioReason", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::dotted_key), pjson::must),
                       PELMORA_F(T, label, pjson::answer(pcr::text<200>)));
};

template <>
struct pjson::Describe<pelmora::ScenarioRef> {
  using T = pelmora::ScenarioRef;
  static constexpr auto desc = pjson::record<T>(
      "ScenarioRef", pjson::Unknown::Skip, PELMORA_F(T, key, pjson::answer(pcr::dotted_key), pjson::must),
      PELMORA_F(T, title, pjson::answer(pcr::text<200>)), PELMORA_F(T, level, pjson::answer(pcr::dotted_key)));
};

