/*
 * Turns team and workflow JSON into records and holds the wipe used for secret text. Most readers
 * give the value to pjson and report a refusal as an error, while the workflow step readers fall
 * back to a default or leave the target as it was.
 */
#include "answer_result.hpp"
#include "pelmora/team_records.hpp"

#include "pelmora/reading.hpp"

namespace pelmora {
namespace {

struct PresenceAnswer {
  std::vector<PresenceEntry> here;
};

}  // namespace
}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::PresenceAnswer> {
  // The must mark makes an answer without here fail to read, so it is not mistaken for an empty
  // list.
  static constexpr auto desc = pjson::record<pelmora::PresenceAnswer>(
      "PresenceAnswer", pjson::Unknown::Skip,
      pjson::fld<&pelmora::PresenceAnswer::here>("here", pjson::answer(pcr::presence_list), pjson::must));
};

namespace pelmora {

void wipe_text(std::string& text) noexcept {
  // Growing to the capacity does not reallocate, and it brings bytes left behind by an earlier,
  // longer value within the loop's reach.
  text.resize(text.capacity());
  // Writes through volatile cannot be dropped as dead stores before the clear.
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

// Returns true even for a missing or unreadable value; out then keeps what it held.
bool read_any_step(const nlohmann::json* value, WorkflowStep& out) {
  if (value != nullptr)
    if (auto step = pjson::from_answer<WorkflowStep>(*value)) out = std::move(*step);
  return true;
}

bool finish_custom_role(CustomRole& role) {
  // An id of "ops" gives "custom:ops".
  role.role = "custom:" + role.id;
  return true;
}

bool is_not_retired(const nlohmann::json& entry) {
  const nlohmann::json* retired = member(entry, "retired");
  // Any value but null counts as retired, even false.
  return retired == nullptr || retired->is_null();
}

ClientResult<CollabTask> read_collab_task(const nlohmann::json& value) {
  return answer_result(pjson::from_answer<CollabTask>(value));
}

std::vector<WorkflowStep> read_workflow_steps(const nlohmann::json* value) {
  return pjson::from_answer_with<std::vector<WorkflowStep>>(rules::steps, value).value_or(std::vector<WorkflowStep>{});
}

ClientResult<std::vector<PresenceEntry>> read_presence_list(const nlohmann::json& answer) {
  auto r = pjson::from_answer<PresenceAnswer>(answer);
  if (!r) return core::unexpected(ClientErrorKind::InvalidResponse);
  return std::move(r->here);
}

ClientResult<TeamMembersView> read_team_members_view(const nlohmann::json& answer) {
  return answer_result(pjson::from_answer<TeamMembersView>(answer));
}

}  // namespace pelmora
