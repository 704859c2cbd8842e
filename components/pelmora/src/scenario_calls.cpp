/*
 * Fetches the readiness state and, when a message is given, also has the service simulate that
 * message. The two requests run one after the other, and the first error ends the call, so
 * readiness is not returned if the simulation fails.
 */
#include "pelmora/scenario_calls.hpp"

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

// A specialisation must stand in a namespace enclosing `pjson`'s template, hence the closed and
// reopened `pelmora`.
template <>
struct pjson::Describe<pelmora::SimulateBody> {
  using T = pelmora::SimulateBody;
  static constexpr auto desc =
      pjson::record<T>("SimulateBody", pjson::Unknown::Skip, PELMORA_F(T, kind), PELMORA_F(T, text));
};

namespace pelmora {

ClientResult<ScenarioCheck> fetch_scenario_readiness(const CloudClient& c, std::string_view text) {
  // Control characters go first, so blanks they were hiding at the ends are trimmed too.
  const std::string message(core::trim_white_space(strip_control_chars(text)));
  if (core::scalar_count(message) > 300) return unexpected(ClientErrorKind::ContentRejected);
  auto ready_answer = send_and_read_json(c, calls::get(brain_path_url(c, "readiness")));
  if (!ready_answer) return unexpected(ready_answer.error());
  auto readiness = read_readiness(*ready_answer);
  if (!readiness) return unexpected(readiness.error());
  // An empty message is no error: the check returns without a simulation.
  if (message.empty()) return ScenarioCheck{std::move(*readiness), std::nullopt};
  auto simulated = send_and_read_json(
      c, calls::json_request("POST", brain_path_url(c, "simulate"), SimulateBody{"message.in", message}));
  if (!simulated) return unexpected(simulated.error());
  auto simulation = read_simulation(message, *simulated);
  if (!simulation) return unexpected(simulation.error());
  return ScenarioCheck{std::move(*readiness), std::move(*simulation)};
}

}  // namespace pelmora
