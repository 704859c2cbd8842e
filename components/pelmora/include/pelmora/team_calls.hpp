#pragma once
// The team and account-security reads: the two-step sign-in state, the brand team's open
// invitations, its members with the roles the person may hand out, and the person's sessions.
// Nothing is checked before sending. The invitation, session and member lists are arrays of at
// most 500 entries that one refused entry fails whole (kind 10); assignable roles without an id
// are skipped.

#include <optional>
#include <string>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"
#include "pelmora/client.hpp"
#include "pelmora/cloud_rules.hpp"
#include "pelmora/team_records.hpp"

namespace pelmora {

// An open invitation to the brand team (written to the page as `Invitation`).
struct PendingInvitation {
  std::string id;
  std::string role;
  std::string note;
  double created = 0;
  double expires = 0;
  std::string state;
  friend bool operator==(const PendingInvitation&, const PendingInvitation&) = default;
};
using Invitation = PendingInvitation;

// One signed-in session of the person (written to the page as `SignInSession`).
struct AccountSession {
  std::string id;  // exactly 16 bytes
  std::string kind;
  std::string client;
  std::string ip;
  std::string agent;
  std::optional<double> created;    // absent unless a finite number
  std::optional<double> last_seen;  // absent unless a finite number
  double expires = 0;
  bool current = false;
  friend bool operator==(const AccountSession&, const AccountSession&) = default;
};
using SignInSession = AccountSession;

// Refused (kind 10) when the id, control characters dropped, is more than 100 characters or not a
// valid cloud id: a cut id would name another invitation.
ClientResult<PendingInvitation> read_team_invitation(const nlohmann::json& entry);
// Refused (kind 10) unless the id, control characters dropped, is exactly 16 bytes.
ClientResult<AccountSession> read_account_session(const nlohmann::json& entry);
// None when the id is empty once cleaned.
std::optional<AssignableRoleRow> read_assignable_role(const nlohmann::json& entry);

ClientResult<MfaStateView> fetch_mfa_state(const CloudClient& c);
ClientResult<std::vector<PendingInvitation>> fetch_invitations(const CloudClient& c);
ClientResult<TeamMembersView> fetch_team_members(const CloudClient& c);
ClientResult<std::vector<AccountSession>> fetch_sessions(const CloudClient& c);

bool is_session_id(std::string_view id) noexcept;

namespace rules {
inline constexpr AnswerRule session_id{
    .clean = Clean::Line, .over = Over::Fail, .empty_fails = true, .max = 16, .check = &is_session_id};
}  // namespace rules

}  // namespace pelmora

template <>
struct pjson::Describe<pelmora::PendingInvitation> {
  using T = pelmora::PendingInvitation;
  static constexpr auto desc = pjson::record<T>(
      "Invitation", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::cloud_id), pjson::must),
      PELMORA_F(T, role, pjson::answer(pcr::text<40>)), PELMORA_F(T, note, pjson::answer(pcr::text<200>)),
      PELMORA_F(T, created, pjson::answer(pcr::finite)), PELMORA_F(T, expires, pjson::answer(pcr::finite)),
      PELMORA_F(T, state, pjson::answer(pcr::text<20>)));
};

template <>
struct pjson::Describe<pelmora::AccountSession> {
  using T = pelmora::AccountSession;
  static constexpr auto desc = pjson::record<T>(
      "SignInSession", pjson::Unknown::Skip, PELMORA_F(T, id, pjson::answer(pcr::session_id), pjson::must),
      PELMORA_F(T, kind, pjson::answer(pcr::text<20>)), PELMORA_F(T, client, pjson::answer(pcr::text<60>)),
      PELMORA_F(T, ip, pjson::answer(pcr::text<64>)), PELMORA_F(T, agent, pjson::answer(pcr::text<120>)),
      PELMORA_F(T, created, pjson::answer(pcr::finite)), PELMORA_F(T, last_seen, pjson::answer(pcr::finite)),
      PELMORA_F(T, expires, pjson::answer(pcr::finite)), PELMORA_F(T, current, pjson::answer(pcr::flag)));
};
