// The readers of the team, shared-document, research and scenario answers, apart from the calls
// that fetch them.
#include <cmath>
#include <limits>

#include "answer_result.hpp"
#include "pelmora/brain_calls.hpp"
#include "pelmora/document_calls.hpp"
#include "pelmora/reading.hpp"
#include "pelmora/scenario_calls.hpp"
#include "pelmora/team_calls.hpp"

namespace pelmora {

// Checks the length in bytes and nothing about the characters.
bool is_session_id(std::string_view id) noexcept { return id.size() == 16; }

ClientResult<PendingInvitation> read_team_invitation(const nlohmann::json& entry) {
  return read_answer<PendingInvitation>(entry);
}

ClientResult<AccountSession> read_account_session(const nlohmann::json& entry) { return read_answer<AccountSession>(entry); }

std::optional<AssignableRoleRow> read_assignable_role(const nlohmann::json& entry) {
  return pjson::from_answer<AssignableRoleRow>(entry);
}

bool read_document_body(const nlohmann::json* value, std::optional<nlohmann::json>& out) {
  // A missing value, another type or an empty object leaves out as it was, and the reader still
  // returns true, so none of these counts as a failure.
  if (value != nullptr && value->is_object() && !value->empty()) out = *value;
  return true;
}

std::optional<SharedDocument> read_shared_document(const nlohmann::json& entry) {
  return pjson::from_answer<SharedDocument>(entry);
}

bool read_time_number(const nlohmann::json* value, std::int64_t& out) {
  if (value == nullptr || !value->is_number()) return false;
  const double v = value->get<double>();
  constexpr double lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (std::isnan(v)) return false;
  // Casting a double outside the 64-bit range is undefined, so both ends are clamped first. hi
  // rounds up to 2^63, one above the largest integer, which is why equality must be caught here as
  // well. Inside the range the fraction is cut towards zero: 12.9 gives 12 and -12.9 gives -12.
  if (v >= hi) out = std::numeric_limits<std::int64_t>::max();
  else if (v <= lo) out = std::numeric_limits<std::int64_t>::min();
  else out = static_cast<std::int64_t>(std::trunc(v));
  return true;
}

void keep_https_address(std::string& text) { text = parse_https_url(text); }

std::optional<ResearchCompetitor> read_research_competitor(const nlohmann::json& entry) {
  return pjson::from_answer<ResearchCompetitor>(entry);
}

std::optional<ResearchFinding> read_research_evidence(const nlohmann::json& entry) {
  return pjson::from_answer<ResearchFinding>(entry);
}

bool has_steps_array(const nlohmann::json& answer) {
  const nlohmann::json* steps = member(answer, "steps");
  return steps != nullptr && steps->is_array();
}

bool finish_readiness(Readiness& r) {
  // The open steps must be collected before ready is settled, as the next line depends on them.
  // The flag can only be lowered here: an answer that says ready becomes not ready when it has no
  // steps or when one is still open.
  r.missing = open_step_ids(r.steps);
  r.ready = r.ready && !r.steps.empty() && r.missing.empty();
  return true;
}

ClientResult<Readiness> read_readiness(const nlohmann::json& answer) { return read_answer<Readiness>(answer); }

ClientResult<Simulation> read_simulation(std::string text, const nlohmann::json& answer) {
  auto simulation = read_answer<Simulation>(answer);
  // The simulated text comes from the caller and is attached after the answer has been read; on a
  // failed read it is dropped and the error is returned.
  if (simulation) simulation->text = std::move(text);
  return simulation;
}

}  // namespace pelmora
