/*
 * Turns parsed JSON answers into access, team and plan records through the pjson readers. Readers
 * that return a ClientResult pass through answer_result, which makes an empty optional an
 * InvalidResponse error. The two entitlement readers hand back the bare optional, so their callers
 * decide what absence means.
 */
#include "answer_result.hpp"
#include "pelmora/access_records.hpp"

namespace pelmora {
namespace {

constexpr rules::AnswerRule kMembers = rules::all_entries<500>;

}  // namespace

bool rules::is_ten_bytes(std::string_view s) noexcept { return s.size() == 10; }

// Compares whole strings, case included; an empty permission list gives false.
bool access_has_permission(const Access& access, std::string_view permission) noexcept {
  for (const auto& p : access.permissions)
    if (p == permission) return true;
  return false;
}

ClientResult<Access> read_access(const nlohmann::json& value) {
  return answer_result(pjson::from_answer<Access>(value));
}

ClientResult<TenantAccess> read_tenant_access(const nlohmann::json& answer) {
  return answer_result(pjson::from_answer<TenantAccess>(answer));
}

ClientResult<TeamMember> read_team_member(const nlohmann::json& value) {
  return answer_result(pjson::from_answer<TeamMember>(value));
}

ClientResult<std::vector<TeamMember>> read_team_members(const nlohmann::json& answer) {
  // Stays null when the answer is no object or lacks "members", and from_answer_with then decides
  // the outcome.
  const nlohmann::json* members = nullptr;
  if (answer.is_object())
    if (const auto it = answer.find("members"); it != answer.end()) members = &*it;
  return answer_result(pjson::from_answer_with<std::vector<TeamMember>>(kMembers, members));
}

std::optional<Usage> read_entitlement_usage(const nlohmann::json& answer) { return pjson::from_answer<Usage>(answer); }

std::optional<Plan> read_entitlement(const nlohmann::json& entitlement) { return pjson::from_answer<Plan>(entitlement); }

}  // namespace pelmora
