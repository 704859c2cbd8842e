#include "pelmora/scenario_calls.hpp"

#include <algorithm>

#include "answer_result.hpp"
#include "calls.hpp"
#include "core/text.hpp"
#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

using core::unexpected;

struct SimulateBody {
  std::string kind;
  std::string text;
};

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::SimulateBody> {
  using T = pelmora::SimulateBody;
  static constexpr auto desc =
      pjson::record<T>("SimulateBody", pjson::Unknown::Skip, PELMORA_F(T, kind), PELMORA_F(T, text));
};

namespace pelmora {

bool has_steps_array(const nlohmann::json& answer) {
  const nlohmann::json* steps = member(answer, "steps");
  return steps != nullptr && steps->is_array();
}

bool finish_readiness(Readiness& r) {
  r.missing = open_step_ids(r.steps);
  r.ready = r.ready && !r.steps.empty() && r.missing.empty();
  return true;
}

ClientResult<Readiness> read_readiness(const nlohmann::json& answer) { return read_answer<Readiness>(answer); }

ClientResult<Simulation> read_simulation(std::string text, const nlohmann::json& answer) {
  auto simulation = read_answer<Simulation>(answer);
  if (simulation) simulation->text = std::move(text);
  return simulation;
}

ClientResult<ScenarioCheck> fetch_scenario_readiness(const CloudClient& c, std::string_view text) {
  const std::string message(core::trim_white_space(strip_control_chars(text)));
  if (core::scalar_count(message) > 300) return unexpected(ClientErrorKind::ContentRejected);
  auto ready_answer = send_and_read_json(c, calls::get(brain_path_url(c, "readiness")));
  if (!ready_answer) return unexpected(ready_answer.error());
  auto readiness = read_readiness(*ready_answer);
  if (!readiness) return unexpected(readiness.error());
  if (message.empty()) return ScenarioCheck{std::move(*readiness), std::nullopt};
  auto simulated = send_and_read_json(
      c, calls::json_request("POST", brain_path_url(c, "simulate"), SimulateBody{"message.in", message}));
  if (!simulated) return unexpected(simulated.error());
  auto simulation = read_simulation(message, *simulated);
  if (!simulation) return unexpected(simulation.error());
  return ScenarioCheck{std::move(*readiness), std::move(*simulation)};
}

}  // namespace pelmora
