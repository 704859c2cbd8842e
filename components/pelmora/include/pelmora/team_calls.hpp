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

// The tenant's custom roles (retired ones and bad ids left out) with the permissions a role may
// hold (entries without an id left out); "items" and "available" arrays of at most 500 each.
ClientResult<CustomRolesView> fetch_custom_roles(const CloudClient& c);
// The brand's support grants, and the grants naming the signed-in person: "items" arrays of at most
// 500 entries, entries with a bad id left out.
ClientResult<std::vector<SupportGrant>> fetch_support_grants(const CloudClient& c);
ClientResult<std::vector<MySupportGrant>> fetch_my_support_grants(const CloudClient& c);

// The writes of the team commands. Nothing is checked here: the commands check their arguments
// before calling. Every answer must be a JSON document; what a write does not need of it is dropped.

// POST "mfa/setup": the secret (cut to 128 characters, not empty) and the key URI (cut to 512, at
// least 15 bytes, beginning "otpauth://totp/"); else kind 10.
ClientResult<MfaSetupView> begin_mfa_setup(const CloudClient& c, std::string_view password);
// POST "mfa/enable": the first 32 texts of "recovery_codes", each cleaned and cut to 32 characters
// (other entries skipped; none when absent or not an array).
ClientResult<std::vector<std::string>> enable_mfa(const CloudClient& c, std::string_view code);
ClientResult<void> disable_mfa(const CloudClient& c, std::string_view password, std::string_view code);
ClientResult<void> close_session(const CloudClient& c, std::string_view session_id);
// POST "password": the answer's "other_sessions_closed" when a whole number of at least 0 (capped at
// 10000), else 0.
ClientResult<std::uint32_t> change_password(const CloudClient& c, std::string_view current, std::string_view next);
// POST "roles" for an empty id, else PUT "roles/<id>"; body {"label", "permissions"}.
ClientResult<void> save_custom_role(const CloudClient& c, std::string_view id, std::string_view label,
                                    const std::vector<std::string>& permissions);
ClientResult<void> retire_custom_role(const CloudClient& c, std::string_view id);
// POST the brand's "support-grants" {"hours", "note", "username"}: the answer's numeric "expires"
// (kind 10 when it has none).
ClientResult<double> give_support_grant(const CloudClient& c, std::string_view username, std::uint32_t hours,
                                        std::string_view note);
ClientResult<void> revoke_support_grant(const CloudClient& c, std::string_view id);
// POST the brand's "invitations" {"days", "note", "role"}: the issued invitation, its id a cloud id
// and its token cut to 200 characters and at least 20 bytes (else kind 10).
ClientResult<InviteView> issue_invitation(const CloudClient& c, std::string_view role, std::string_view note,
                                          std::uint32_t days);
ClientResult<void> revoke_invitation(const CloudClient& c, std::string_view id);
// POST "/api/invitations/accept-existing" {"token"}.
ClientResult<void> accept_invitation(const CloudClient& c, std::string_view token);
// POST the brand's "members" {"username", "role"[, "expires_days"]}.
ClientResult<void> add_team_member(const CloudClient& c, std::string_view username, std::string_view role,
                                   std::optional<std::uint32_t> expires_days);
// PATCH "members/<user_id>" {"no_expiry"[, "role"][, "expires_days"]}.
ClientResult<void> change_team_member(const CloudClient& c, std::string_view user_id,
                                      std::optional<std::string> role, std::optional<std::uint32_t> expires_days,
                                      bool no_expiry);
ClientResult<void> remove_team_member(const CloudClient& c, std::string_view user_id);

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
