/*
 * Carries the account and team calls: multi-factor setup, sessions, passwords, roles, support
 * grants, invitations and members. A write copies its arguments into a body struct, whose Describe
 * specialisation names the JSON members, and sends it. The answer is then either read for a few
 * fields or dropped once it has parsed as JSON. Bodies that hold a password, code or token wipe
 * their own strings when they are destroyed. Errors from sending pass to the caller unchanged,
 * while an answer that lacks a field the caller must have becomes InvalidResponse.
 */
#include "pelmora/team_calls.hpp"

#include "calls.hpp"
#include "pelmora/reading.hpp"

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

namespace pelmora {
namespace {

using K = ClientErrorKind;

// The destructor runs on each way out of the function that holds the body, early error returns
// included. Declaring it also removes the implicit move constructor, so std::move on such a body
// would copy the password instead of handing it over; keep it a local and pass it by reference.
struct PasswordBody {
  std::string password;
  ~PasswordBody() { wipe_text(password); }
};
struct CodeBody {
  std::string code;
  ~CodeBody() { wipe_text(code); }
};
// Both strings are secrets, so a member added here that holds another one needs its own wipe_text
// line in the destructor.
struct MfaOffBody {
  std::string password;
  std::string code;
  ~MfaOffBody() {
    wipe_text(password);
    wipe_text(code);
  }
};
struct PasswordChangeBody {
  std::string current_password;
  std::string new_password;
  ~PasswordChangeBody() {
    wipe_text(current_password);
    wipe_text(new_password);
  }
};
// Serves both creating and replacing a role. The id is not part of the body, since
// save_custom_role puts it into the url.
struct RoleBody {
  std::string label;
  std::vector<std::string> permissions;
};
// Members in sorted key order, as the service's documentation writes them.
struct GrantBody {
  std::uint32_t hours = 0;
  std::string note;
  // The callers fill these bodies by position, and note and username are both strings. Swapping
  // the two members would still compile but send each under the other's name, so the order must
  // stay in step with give_support_grant.
  std::string username;
};
// Filled by position in issue_invitation as days, note, role; the last two share a type, so the
// compiler would not notice a change of order.
struct InviteBody {
  std::uint32_t days = 0;
  std::string note;
  std::string role;
};
struct TokenBody {
  std::string token;
  ~TokenBody() { wipe_text(token); }
};
// An empty expires_days leaves its member out of the JSON altogether instead of sending null, so
// the service can tell "not given" from a number.
struct AddMemberBody {
  std::string username;
  std::string role;
  std::optional<std::uint32_t> expires_days;
};
// Describes a partial change: no_expiry is sent each time, the two optionals only when they hold a
// value. With no role, 30 days and no_expiry false, the body has no_expiry false and expires_days
// 30, and no role member at all.
struct ChangeMemberBody {
  bool no_expiry = false;
  std::optional<std::string> role;
  std::optional<std::uint32_t> expires_days;
};

}  // namespace
}  // namespace pelmora

// Specialisations of a pjson template cannot be written inside namespace pelmora, which is why
// that namespace is closed here and opened again below. They must also come before the first call
// that serialises the type, so a new body struct needs its specialisation in this block, ahead of
// the functions.
template <>
struct pjson::Describe<pelmora::PasswordBody> {
  using T = pelmora::PasswordBody;
  static constexpr auto desc = pjson::record<T>("PasswordBody", pjson::Unknown::Skip, PELMORA_F(T, password));
};
template <>
struct pjson::Describe<pelmora::CodeBody> {
  using T = pelmora::CodeBody;
  static constexpr auto desc = pjson::record<T>("CodeBody", pjson::Unknown::Skip, PELMORA_F(T, code));
};
template <>
struct pjson::Describe<pelmora::MfaOffBody> {
  using T = pelmora::MfaOffBody;
  static constexpr auto desc =
      pjson::record<T>("MfaOffBody", pjson::Unknown::Skip, PELMORA_F(T, password), PELMORA_F(T, code));
};
template <>
struct pjson::Describe<pelmora::PasswordChangeBody> {
  using T = pelmora::PasswordChangeBody;
  static constexpr auto desc = pjson::record<T>("PasswordChangeBody", pjson::Unknown::Skip,
                                                PELMORA_F(T, current_password), PELMORA_F(T, new_password));
};
template <>
struct pjson::Describe<pelmora::RoleBody> {
  using T = pelmora::RoleBody;
  static constexpr auto desc =
      pjson::record<T>("RoleBody", pjson::Unknown::Skip, PELMORA_F(T, label), PELMORA_F(T, permissions));
};
template <>
struct pjson::Describe<pelmora::GrantBody> {
  using T = pelmora::GrantBody;
  static constexpr auto desc = pjson::record<T>("GrantBody", pjson::Unknown::Skip, PELMORA_F(T, hours),
                                                PELMORA_F(T, note), PELMORA_F(T, username));
};
template <>
struct pjson::Describe<pelmora::InviteBody> {
  using T = pelmora::InviteBody;
  static constexpr auto desc =
      pjson::record<T>("InviteBody", pjson::Unknown::Skip, PELMORA_F(T, days), PELMORA_F(T, note), PELMORA_F(T, role));
};
template <>
struct pjson::Describe<pelmora::TokenBody> {
  using T = pelmora::TokenBody;
  static constexpr auto desc = pjson::record<T>("TokenBody", pjson::Unknown::Skip, PELMORA_F(T, token));
};
template <>
struct pjson::Describe<pelmora::AddMemberBody> {
  using T = pelmora::AddMemberBody;
  static constexpr auto desc = pjson::record<T>("AddMemberBody", pjson::Unknown::Skip, PELMORA_F(T, username),
                                                PELMORA_F(T, role), PELMORA_F(T, expires_days, pjson::skip_if_none));
};
template <>
struct pjson::Describe<pelmora::ChangeMemberBody> {
  using T = pelmora::ChangeMemberBody;
  // The skip_if_none marks carry the meaning of a partial change. Without them an optional that
  // was not given would no longer be left out of the request.
  static constexpr auto desc =
      pjson::record<T>("ChangeMemberBody", pjson::Unknown::Skip, PELMORA_F(T, no_expiry),
                       PELMORA_F(T, role, pjson::skip_if_none), PELMORA_F(T, expires_days, pjson::skip_if_none));
};

namespace pelmora {
namespace {

// Sends and drops the answer, which must still be one JSON document.
ClientResult<void> send_dropping(const CloudClient& c, HttpRequest request) {
  auto answer = send_and_read_json(c, std::move(request));
  if (!answer) return unexpected(answer.error());
  return {};
}

// Accepts a body type that pjson can describe and takes it by reference, so the caller's struct
// stays the owner and wipes its secrets after the call has returned.
template <class Body>
ClientResult<void> write_dropping(const CloudClient& c, std::string method, std::string url, const Body& body) {
  return send_dropping(c, calls::json_request(std::move(method), std::move(url), body));
}

// Reads the count of closed sessions as a non-negative integer and clamps large values instead of
// refusing them: an answer of 25000 is read as 10000.
constexpr pjson::AnswerRule kSessionsClosed{.shape = pjson::AnswerShape::Integer,
                                            .classes = pjson::kNonNegative | pjson::kBigUnsigned,
                                            .hi = 10000,
                                            .clamp_hi = true};

}  // namespace

ClientResult<CustomRolesView> fetch_custom_roles(const CloudClient& c) {
  return calls::send_read(c, calls::get(tenant_api_url(c, "roles")), [](const nlohmann::json& a) -> ClientResult<CustomRolesView> {
    // Both lists have to read. A failure in either one ends the call with that error, so a view
    // with roles but no list of available permissions is not handed out.
    auto items = calls::read_kept<CustomRole, 500, 500>(a, "items");
    if (!items) return unexpected(items.error());
    auto available = calls::read_kept<PermissionItem, 500, 500>(a, "available");
    if (!available) return unexpected(available.error());
    return CustomRolesView{std::move(*items), std::move(*available)};
  });
}

ClientResult<std::vector<SupportGrant>> fetch_support_grants(const CloudClient& c) {
  return calls::send_read(c, calls::get(business_api_url(c, "support-grants")), [](const nlohmann::json& a) {
    return calls::read_kept<SupportGrant, 500, 500>(a, "items");
  });
}

ClientResult<std::vector<MySupportGrant>> fetch_my_support_grants(const CloudClient& c) {
  return calls::send_read(c, calls::get(me_api_url(c, "support-grants")), [](const nlohmann::json& a) {
    return calls::read_kept<MySupportGrant, 500, 500>(a, "items");
  });
}

// The password is copied into a body that wipes itself, but the caller's own text behind the view
// is left untouched and remains the caller's to clear.
ClientResult<MfaSetupView> begin_mfa_setup(const CloudClient& c, std::string_view password) {
  PasswordBody body{std::string(password)};
  auto answer = send_and_read_json(c, calls::json_request("POST", me_api_url(c, "mfa/setup"), body));
  if (!answer) return unexpected(answer.error());
  MfaSetupView view;
  view.secret = json_clean_line(member(*answer, "secret"), 128);
  view.uri = json_clean_line(member(*answer, "uri"), 512);
  // The prefix is 15 characters long, so the size test asks for no more than the prefix itself. An
  // empty secret or a uri of another scheme or type, such as one for hotp, ends in InvalidResponse
  // rather than in a view with gaps.
  if (view.secret.empty() || view.uri.size() < 15 || !view.uri.starts_with("otpauth://totp/"))
    return unexpected(K::InvalidResponse);
  return view;
}

ClientResult<std::vector<std::string>> enable_mfa(const CloudClient& c, std::string_view code) {
  CodeBody body{std::string(code)};
  auto answer = send_and_read_json(c, calls::json_request("POST", me_api_url(c, "mfa/enable"), body));
  if (!answer) return unexpected(answer.error());
  std::vector<std::string> codes;
  const nlohmann::json* list = member(*answer, "recovery_codes");
  // The service has already answered the enable request with success at this point, so a missing
  // list is no error. The caller gets an empty vector and has to handle the case of no recovery
  // codes.
  if (list == nullptr || !list->is_array()) return codes;
  for (const nlohmann::json& entry : *list) {
    // Entries that are not strings are passed over and do not count towards the limit below.
    if (!entry.is_string()) continue;
    codes.push_back(json_clean_line(&entry, 32));
    // Bounds the result whatever the service sends: of 40 string entries the first 32 are returned
    // and the rest ignored.
    if (codes.size() == 32) break;
  }
  return codes;
}

ClientResult<void> disable_mfa(const CloudClient& c, std::string_view password, std::string_view code) {
  MfaOffBody body{std::string(password), std::string(code)};
  return write_dropping(c, "POST", me_api_url(c, "mfa/disable"), body);
}

ClientResult<void> close_session(const CloudClient& c, std::string_view session_id) {
  // A DELETE here has no JSON body, so the request is built directly and not through json_request.
  return send_dropping(c, HttpRequest("DELETE", me_api_url(c, "sessions/" + std::string(session_id))));
}

// Returns how many other sessions were closed. Zero stands both for none closed and for an answer
// without a usable count, since the lack of that number does not turn a successful change into an
// error.
ClientResult<std::uint32_t> change_password(const CloudClient& c, std::string_view current, std::string_view next) {
  PasswordChangeBody body{std::string(current), std::string(next)};
  auto answer = send_and_read_json(c, calls::json_request("POST", me_api_url(c, "password"), body));
  if (!answer) return unexpected(answer.error());
  const auto closed = pjson::from_answer_with<std::uint32_t>(kSessionsClosed, member(*answer, "other_sessions_closed"));
  return closed.value_or(0);
}

ClientResult<void> save_custom_role(const CloudClient& c, std::string_view id, std::string_view label,
                                    const std::vector<std::string>& permissions) {
  RoleBody body{std::string(label), permissions};
  // The id picks between creating and replacing. An empty one posts to roles, and an id of "r7"
  // puts to roles/r7, with the same body in both cases.
  if (id.empty()) return write_dropping(c, "POST", tenant_api_url(c, "roles"), body);
  return write_dropping(c, "PUT", tenant_api_url(c, "roles/" + std::string(id)), body);
}

ClientResult<void> retire_custom_role(const CloudClient& c, std::string_view id) {
  return send_dropping(c, HttpRequest("DELETE", tenant_api_url(c, "roles/" + std::string(id))));
}

// Returns the expiry as the service reports it, not one worked out here from hours.
ClientResult<double> give_support_grant(const CloudClient& c, std::string_view username, std::uint32_t hours,
                                        std::string_view note) {
  GrantBody body{hours, std::string(note), std::string(username)};
  auto answer = send_and_read_json(c, calls::json_request("POST", business_api_url(c, "support-grants"), body));
  if (!answer) return unexpected(answer.error());
  const nlohmann::json* expires = member(*answer, "expires");
  // This test comes after the request was sent and answered, so InvalidResponse does not tell the
  // caller that no grant was made.
  if (!is_json_number(expires)) return unexpected(K::InvalidResponse);
  return expires->get<double>();
}

ClientResult<void> revoke_support_grant(const CloudClient& c, std::string_view id) {
  return send_dropping(c, HttpRequest("DELETE", business_api_url(c, "support-grants/" + std::string(id))));
}

ClientResult<InviteView> issue_invitation(const CloudClient& c, std::string_view role, std::string_view note,
                                          std::uint32_t days) {
  InviteBody body{days, std::string(note), std::string(role)};
  auto answer = send_and_read_json(c, calls::json_request("POST", business_api_url(c, "invitations"), body));
  if (!answer) return unexpected(answer.error());
  InviteView view;
  view.id = json_clean_line(member(*answer, "id"), 101);
  view.token = json_clean_line(member(*answer, "token"), 200);
  view.role = json_clean_line(member(*answer, "role"), 40);
  const nlohmann::json* expires = member(*answer, "expires");
  // The expiry is optional here, unlike in give_support_grant: when it is missing or not a number
  // the view holds 0 and the call still succeeds.
  view.expires = is_json_number(expires) ? expires->get<double>() : 0;
  // The id and the token are what the caller cannot do without, so only they are tested. A token
  // of 19 characters is refused and one of 20 passes; an unexpected role is not an error.
  if (!is_valid_cloud_id(view.id) || view.token.size() < 20) return unexpected(K::InvalidResponse);
  return view;
}

ClientResult<void> revoke_invitation(const CloudClient& c, std::string_view id) {
  return send_dropping(c, HttpRequest("DELETE", business_api_url(c, "invitations/" + std::string(id))));
}

ClientResult<void> accept_invitation(const CloudClient& c, std::string_view token) {
  TokenBody body{std::string(token)};
  // The token travels in the body and not in the url, and body wipes its copy when this function
  // returns.
  return write_dropping(c, "POST", api_url(c, "invitations/accept-existing"), body);
}

ClientResult<void> add_team_member(const CloudClient& c, std::string_view username, std::string_view role,
                                   std::optional<std::uint32_t> expires_days) {
  AddMemberBody body{std::string(username), std::string(role), expires_days};
  return write_dropping(c, "POST", business_api_url(c, "members"), body);
}

ClientResult<void> change_team_member(const CloudClient& c, std::string_view user_id,
                                      std::optional<std::string> role, std::optional<std::uint32_t> expires_days,
                                      bool no_expiry) {
  // Nothing here chooses between no_expiry and expires_days. If the caller sets both, both are
  // sent, so the choice belongs to the caller.
  ChangeMemberBody body{no_expiry, std::move(role), expires_days};
  return write_dropping(c, "PATCH", business_api_url(c, "members/" + std::string(user_id)), body);
}

ClientResult<void> remove_team_member(const CloudClient& c, std::string_view user_id) {
  return send_dropping(c, HttpRequest("DELETE", business_api_url(c, "members/" + std::string(user_id))));
}

}  // namespace pelmora
