#include "pelmora/team_calls.hpp"

#include "calls.hpp"

namespace pelmora {

using core::unexpected;

ClientResult<MfaStateView> fetch_mfa_state(const CloudClient& c) {
  auto answer = send_and_read_json(c, calls::get(me_api_url(c, "mfa")));
  if (!answer) return unexpected(answer.error());
  // Any JSON answer reads: what it lacks is off or none.
  return pjson::from_answer<MfaStateView>(*answer).value_or(MfaStateView{});
}

ClientResult<std::vector<PendingInvitation>> fetch_invitations(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "invitations")), [](const nlohmann::json& a) {
    return calls::read_all<PendingInvitation>(a, "items", 500, &read_team_invitation);
  });
}

ClientResult<TeamMembersView> fetch_team_members(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "members")), &read_team_members_view);
}

ClientResult<std::vector<AccountSession>> fetch_sessions(const CloudClient& c) {
  return calls::send_read(c, calls::get(me_api_url(c, "sessions")), [](const nlohmann::json& a) {
    return calls::read_all<AccountSession>(a, "items", 500, &read_account_session);
  });
}

}  // namespace pelmora
