#pragma once
// How ready the brand's brain is (its setup steps), and what it would do with a sample customer
// message: both asked in one call, and the readers of the two answers. A key text is a string
// cleaned to 60 characters that is then 1 to 60 ASCII letters, digits, "." and "_".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/record_rules.hpp"
#include "pelmora/scenario_records.hpp"

namespace pelmora {

struct Readiness {
  std::vector<ReadinessStep> steps;  // at most 20
  std::vector<std::string> missing;  // the ids of the steps that are not ok, in order
  bool ready = false;                // "ready" is true, there is a step, and every step is ok
  friend bool operator==(const Readiness&, const Readiness&) = default;
};

// The brain's own reply to the message; only for the rungs "none" and "knowledge".
struct SimulationAnswer {
  std::string rung;
  std::string text;  // 600
  std::string reason;  // a key text, or empty
  std::string reason_label;
  std::vector<std::string> codes;  // the first 12 key texts
  friend bool operator==(const SimulationAnswer&, const SimulationAnswer&) = default;
};

struct Simulation {
  std::string text;     // the message as sent
  std::string outcome;  // "none", "person" or "scenario"
  std::optional<SimulationAnswer> answer;
  std::string outcome_label;
  std::string action;  // a key text, or empty
  std::vector<SimulationReason> reasons;  // at most 12
  std::optional<ScenarioRef> scenario;
  std::vector<ScenarioRef> also;  // at most 20
  bool draft = false;
  bool brain_on = false;
  friend bool operator==(const Simulation&, const Simulation&) = default;
};

struct ScenarioCheck {
  Readiness readiness;
  std::optional<Simulation> simulation;  // none when the message was empty
};

// Kind 10 unless "steps" is an array.
ClientResult<Readiness> read_readiness(const nlohmann::json& answer);
// Kind 10 unless "outcome" is one of the three outcomes; every other member is read leniently.
ClientResult<Simulation> read_simulation(std::string text, const nlohmann::json& answer);

// The message, control characters dropped and trimmed, of at most 300 characters (else kind 7,
// nothing sent); the readiness, then, for a message that is not empty, its simulation.
ClientResult<ScenarioCheck> fetch_scenario_readiness(const CloudClient& c, std::string_view text);

bool has_steps_array(const nlohmann::json& answer);
bool finish_readiness(Readiness& readiness);

namespace rules {
inline constexpr std::string_view simulation_outcomes[] = {"none", "person", "scenario"};
inline constexpr std::string_view answer_rungs[] = {"none", "knowledge"};
inline constexpr AnswerRule simulation_outcome = text_one_of<60, simulation_outcomes, 3>;
inline constexpr AnswerRule answer_rung = text_one_of<60, answer_rungs, 2>;
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::Readiness> {
  using T = pelmora::Readiness;
  static constexpr auto desc = pjson::record<T>(
      "Readiness", pjson::Unknown::Skip, PELMORA_F(T, steps, pjson::answer(pcr::readiness_steps)),
      PELMORA_F(T, missing, pjson::answer(pcr::by_caller<std::vector<std::string>>)),
      PELMORA_F(T, ready, pjson::answer(pcr::flag)));
  static constexpr pjson::AnswerRecord answer =
      pjson::answer_record<&pelmora::finish_readiness>(nullptr, 0, &pelmora::has_steps_array);
};

template <>
struct pjson::Describe<pelmora::SimulationAnswer> {
  using T = pelmora::SimulationAnswer;
  static constexpr auto desc = pjson::record<T>(
      "SimulationAnswer", pjson::Unknown::Skip, PELMORA_F(T, rung, pjson::answer(pcr::answer_rung), pjson::must),
      PELMORA_F(T, text, pjson::answer(pcr::text<600>)), PELMORA_F(T, reason, pjson::answer(pcr::dotted_key)),
      PELMORA_F(T, reason_label, pjson::answer(pcr::text<200>)), PELMORA_F(T, codes, pjson::answer(pcr::dotted_key_list<12>)));
};

template <>
struct pjson::Describe<pelmora::Simulation> {
  using T = pelmora::Simulation;
  static constexpr auto desc = pjson::record<T>(
      "Simulation", pjson::Unknown::Skip, PELMORA_F(T, text, pjson::answer(pcr::by_caller<std::string>)),
      PELMORA_F(T, outcome, pjson::answer(pcr::simulation_outcome), pjson::must), PELMORA_F(T, answer),
      PELMORA_F(T, outcome_label, pjson::answer(pcr::text<200>)), PELMORA_F(T, action, pjson::answer(pcr::dotted_key)),
      PELMORA_F(T, reasons, pjson::answer(pcr::scenario_reasons)), PELMORA_F(T, scenario),
      PELMORA_F(T, also, pjson::answer(pcr::scenario_also)), PELMORA_F(T, draft, pjson::answer(pcr::flag)),
      PELMORA_F(T, brain_on, pjson::answer(pcr::flag)));
};
