/*
 * Turns the page's requests about access, account security, roles, support grants, invitations and
 * members into calls to the cloud service. A command gets its client from open_session, checks its
 * input and sends the request; mapped or team_error then turns a client failure into the code the
 * page sees. Closing a session, revoking an invitation and changing members fetch the list again,
 * so the answer comes from the service. Saving a role and accepting an invitation also queue a
 * background access refresh, which ends in the access event. Nothing is kept here between calls.
 */
#include "commands/team/team_commands.hpp"

#include <algorithm>
#include <type_traits>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "context/brand/brand_book_sync.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/cloud.hpp"
#include "lib/managed_state.hpp"
#include "lib/native_events.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
using K = pelmora::ClientErrorKind;

// A row of the kind table replaced for one request.
struct KindRow {
  K kind;
  Ipc code;
};

// Searches the request's own rows first and takes the first match, then falls back to the shared
// table. With the single row AccessDenied to AccountPasswordWrong, AccessDenied gives
// AccountPasswordWrong, while NotFound still gets its usual code.
Ipc team_error(K kind, std::initializer_list<KindRow> rows = {}) {
  for (const KindRow& row : rows)
    if (row.kind == kind) return row.code;
  return cloud_error_to_ipc(kind);
}

// Moves the value out of a successful result or maps the failure with the given rows. The
// compile-time branch is required: for a void result there is no value to move, and the other
// return would not compile.
template <class T>
TeamResult<T> mapped(pelmora::ClientResult<T> result, std::initializer_list<KindRow> rows = {}) {
  if (!result) return refusal(team_error(result.error(), rows));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// A failed local check: the client kind "invalid server origin or identifier".
core::Unexpected<CommandError> bad_argument() { return refusal(Ipc::ServerInvalidOrigin); }

// Used for limits on text a person types, where the byte length would count a non-ASCII letter
// more than once. Limits written with size() below are in bytes.
std::size_t characters(std::string_view text) { return core::scalar_count(text); }
// Returns an owned string, so the trimmed text does not depend on the request's buffer.
std::string trimmed(std::string_view text) { return std::string(core::trim_white_space(text)); }

// Compares explicit ranges, so the result does not depend on the locale and a negative char is
// simply refused.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A session id from the page: 16 ASCII hexadecimal digits.
bool is_session_hex(std::string_view id) {
  // The length test matters on its own, since all_of is true for an empty string.
  return id.size() == 16 && std::all_of(id.begin(), id.end(), is_hex_digit);
}

// A permission key a saved role may hold: 1 to 80 ASCII letters, digits, "." and "_".
bool is_role_key(std::string_view key) {
  // Bytes and characters are the same here because only ASCII passes, so size() is an exact
  // character limit.
  return !key.empty() && key.size() <= 80 && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
  });
}

// A given expiry in days, sent clamped to 1..365.
std::optional<std::uint32_t> clamped_days(std::optional<std::uint32_t> days) {
  // No expiry given stays absent and is not turned into a number. A given 0 becomes 1, 30 stays 30
  // and 400 becomes 365.
  if (!days) return std::nullopt;
  return std::clamp<std::uint32_t>(*days, 1, 365);
}

// The one place where these commands obtain their client. Callers pass its error on unchanged,
// without the replacement rows, which apply only to the request itself.
TeamResult<pelmora::CloudClient> open_session(const workspace::Workspace& ws, const Secrets& secrets) {
  return cloud_call(ws, secrets);
}

}  // namespace

// ---- access

BrandAccessView access_refresh(workspace::Workspace& ws, Secrets& secrets) { return access_refresh_body(ws, secrets); }

void access_refresh_task(AppHandle& app) {
  // Shared ownership keeps both objects alive for the whole refresh, even if the application state
  // lets go of them meanwhile.
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  auto secrets = app.state().try_get_shared<Secrets>();
  if (!ws || !secrets) return;
  // A failed refresh comes back inside the view, not as an error result. The event is sent in that
  // case too, so listeners must not read it as a sign of success.
  const BrandAccessView view = access_refresh_body(*ws, *secrets);
  if (view.error) core::log::warn("studio_lib::commands::team", "access refresh failed: {}", *view.error);
  emit_event(app, events::access);
}

// A missing pool is only logged, so the command that asked for the refresh still succeeds. The
// queued task holds the handle by reference, so the handle has to outlive it.
void spawn_access_refresh(AppHandle& app) {
  auto syncs = app.state().try_get_shared<BackgroundSyncs>();
  if (!syncs) {
    core::log::warn("studio_lib::commands::team", "access refresh not started: no background pool");
    return;
  }
  syncs->start([&app] { access_refresh_task(app); });
}

// ---- account security

TeamResult<pelmora::MfaStateView> account_mfa_status(workspace::Workspace& ws, Secrets& secrets) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_mfa_state(*c));
}

TeamResult<pelmora::MfaSetupView> account_mfa_setup(workspace::Workspace& ws, Secrets& secrets, std::string password) {
  auto c = open_session(ws, secrets);
  // Declared outside the branch so that success and a missing session both reach the wipe below
  // before returning. An early return on a missing session would leave the password in memory.
  pelmora::MfaSetupView setup;
  if (c) {
    auto begun = pelmora::begin_mfa_setup(*c, password);
    if (!begun) {
      pelmora::wipe_text(password);
      // For this request a denied access means the password was not accepted, so the page is told
      // that and not the general code.
      return refusal(team_error(begun.error(), {{K::AccessDenied, Ipc::AccountPasswordWrong}}));
    }
    setup = std::move(*begun);
  }
  pelmora::wipe_text(password);
  if (!c) return refusal(c.error());
  return setup;
}

TeamResult<std::vector<std::string>> account_mfa_enable(workspace::Workspace& ws, Secrets& secrets, std::string code) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  // The trimmed text is a view into the code, so the wipe may only come after the call. The result
  // is held in a local so that the wipe happens whether the request succeeded or failed.
  auto codes = pelmora::enable_mfa(*c, core::trim_white_space(code));
  pelmora::wipe_text(code);
  return mapped(std::move(codes));
}

TeamResult<pelmora::MfaStateView> account_mfa_disable(workspace::Workspace& ws, Secrets& secrets, MfaOff request) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  // Two requests run in turn: the switch-off, then a fresh read of the state. An error from the
  // second does not mean that the first was undone.
  auto off = pelmora::disable_mfa(*c, request.password, core::trim_white_space(request.code));
  if (!off) return refusal(team_error(off.error(), {{K::AccessDenied, Ipc::AccountPasswordWrong}}));
  return mapped(pelmora::fetch_mfa_state(*c));
}

TeamResult<std::vector<pelmora::AccountSession>> account_sessions(workspace::Workspace& ws, Secrets& secrets) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_sessions(*c));
}

TeamResult<std::vector<pelmora::AccountSession>> account_close_session(workspace::Workspace& ws, Secrets& secrets,
                                                                      std::string id) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  // Session ids have their own fixed form, so they are checked here and not with
  // is_valid_cloud_id.
  if (!is_session_hex(id)) return bad_argument();
  // A refusal here skips the fetch, so a returned list means that the close was accepted.
  if (auto closed = pelmora::close_session(*c, id); !closed) return refusal(team_error(closed.error()));
  return mapped(pelmora::fetch_sessions(*c));
}

TeamResult<std::uint32_t> account_change_password(workspace::Workspace& ws, Secrets& secrets, PasswordChange request) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  // The minimum is in characters and the maximum in bytes. Twelve two-byte letters are 24 bytes
  // and pass; eleven fail. Neither password is trimmed, so surrounding spaces are part of it, and
  // an empty current password is left for the service to refuse.
  if (characters(request.next) < 12 || request.next.size() > 1024 || request.current.size() > 1024)
    return bad_argument();
  return mapped(pelmora::change_password(*c, request.current, request.next), {{K::AccessDenied, Ipc::AccountPasswordWrong}});
}

// ---- custom roles

TeamResult<pelmora::CustomRolesView> custom_roles_list(workspace::Workspace& ws, Secrets& secrets) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_custom_roles(*c));
}

TeamResult<void> custom_role_save(workspace::Workspace& ws, Secrets& secrets, AppHandle& app, RoleRequest request) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  // Trimmed before counting, so a single letter between spaces counts as 1 and is refused. The
  // trimmed label is also the one sent.
  const std::string label = trimmed(request.label);
  const std::size_t label_chars = characters(label);
  // The test for no permissions is needed beside all_of, which would accept an empty list. An
  // empty id skips the id check and is passed on empty.
  if (label_chars < 2 || label_chars > 60 || request.permissions.empty() || request.permissions.size() > 60 ||
      !std::all_of(request.permissions.begin(), request.permissions.end(), [](const std::string& k) { return is_role_key(k); }) ||
      (!request.id.empty() && !pelmora::is_valid_cloud_id(request.id)))
    return bad_argument();
  if (auto saved = pelmora::save_custom_role(*c, request.id, label, request.permissions); !saved)
    return refusal(team_error(saved.error()));
  // Reached only after the service accepted the role. The command answers at once, without waiting
  // for the refresh or reporting its outcome.
  spawn_access_refresh(app);
  return {};
}

TeamResult<void> custom_role_retire(workspace::Workspace& ws, Secrets& secrets, std::string id) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  if (!pelmora::is_valid_cloud_id(id)) return bad_argument();
  // Two client kinds lead to the same answer, that the role is still in use; other failures keep
  // their shared codes.
  return mapped(pelmora::retire_custom_role(*c, id),
                {{K::ContentRejected, Ipc::TeamRoleInUse}, {K::Conflict, Ipc::TeamRoleInUse}});
}

// ---- support grants

TeamResult<double> support_grant_give(workspace::Workspace& ws, Secrets& secrets, GrantRequest request) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  const std::string username = trimmed(request.username);
  const std::size_t name_chars = characters(username);
  // Hours outside 1 to 72 are refused, not clamped as expiry days are: 73 is an error. The note is
  // counted as it came, before trimming, so surrounding spaces use up its 200 characters.
  if (name_chars < 3 || name_chars > 100 || request.hours < 1 || request.hours > 72 || characters(request.note) > 200)
    return bad_argument();
  // A rejected request and a person not found give the same code, so the page does not tell the
  // two apart.
  return mapped(pelmora::give_support_grant(*c, username, request.hours, core::trim_white_space(request.note)),
                {{K::ContentRejected, Ipc::TeamSupportPersonInvalid}, {K::NotFound, Ipc::TeamSupportPersonInvalid}});
}

TeamResult<std::vector<pelmora::SupportGrant>> support_grants_list(workspace::Workspace& ws, Secrets& secrets) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_support_grants(*c));
}

TeamResult<void> support_grant_revoke(workspace::Workspace& ws, Secrets& secrets, std::string id) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  if (!pelmora::is_valid_cloud_id(id)) return bad_argument();
  // The row applies to this request only; elsewhere ConnectionGone keeps its shared meaning.
  return mapped(pelmora::revoke_support_grant(*c, id), {{K::ConnectionGone, Ipc::TeamNotFound}});
}

TeamResult<std::vector<pelmora::MySupportGrant>> support_grants_mine(workspace::Workspace& ws, Secrets& secrets) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_my_support_grants(*c));
}

// ---- invitations

TeamResult<pelmora::InviteView> team_invite(workspace::Workspace& ws, Secrets& secrets, NewInvite request) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  // Invitations have their own range and a default, unlike clamped_days: none given means 7, 0
  // becomes 1 and 30 becomes 14.
  const std::uint32_t days = request.days ? std::clamp<std::uint32_t>(*request.days, 1, 14) : 7;
  const std::string note = trimmed(request.note);
  // The role is measured in bytes and sent untrimmed. The note is counted after trimming, so
  // spaces around it do not use up its limit.
  if (request.role.empty() || request.role.size() > 40 || characters(note) > 200) return bad_argument();
  return mapped(pelmora::issue_invitation(*c, request.role, note, days));
}

TeamResult<std::vector<pelmora::Invitation>> team_invitations(workspace::Workspace& ws, Secrets& secrets) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_invitations(*c));
}

TeamResult<std::vector<pelmora::Invitation>> team_revoke_invitation(workspace::Workspace& ws, Secrets& secrets,
                                                                   std::string id) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  if (!pelmora::is_valid_cloud_id(id)) return bad_argument();
  // The list is read only after the revocation succeeded, so it is never an older list returned
  // beside a failure.
  if (auto revoked = pelmora::revoke_invitation(*c, id); !revoked) return refusal(team_error(revoked.error()));
  return mapped(pelmora::fetch_invitations(*c));
}

TeamResult<void> team_accept_invitation(workspace::Workspace& ws, Secrets& secrets, AppHandle& app, std::string token) {
  auto c = open_session(ws, secrets);
  if (!c) {
    // The token is wiped on each way out of this command, this one included; a new early return
    // needs the same line.
    pelmora::wipe_text(token);
    return refusal(c.error());
  }
  // A view into the token, not a copy, so it must not be read after a wipe. The bounds of 20 and
  // 200 bytes apply to the trimmed text.
  const std::string_view sent = core::trim_white_space(token);
  if (sent.size() < 20 || sent.size() > 200) {
    pelmora::wipe_text(token);
    return bad_argument();
  }
  auto accepted = pelmora::accept_invitation(*c, sent);
  pelmora::wipe_text(token);
  // Rejected and not found both mean to the page that the invitation is gone. The test reads only
  // the stored result, so it can follow the wipe.
  if (!accepted)
    return refusal(team_error(accepted.error(), {{K::ContentRejected, Ipc::TeamInvitationGone}, {K::NotFound, Ipc::TeamInvitationGone}}));
  spawn_access_refresh(app);
  return {};
}

// ---- members

TeamResult<pelmora::TeamMembersView> team_members(workspace::Workspace& ws, Secrets& secrets) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  return mapped(pelmora::fetch_team_members(*c));
}

TeamResult<pelmora::TeamMembersView> team_add_member(workspace::Workspace& ws, Secrets& secrets, AddMember request) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  const std::string username = trimmed(request.username);
  const std::size_t name_chars = characters(username);
  // The name is counted in characters after trimming, the role in bytes as given.
  if (name_chars < 3 || name_chars > 100 || request.role.empty() || request.role.size() > 40) return bad_argument();
  // An absent expiry reaches the service as absent, while a given one is clamped first.
  if (auto added = pelmora::add_team_member(*c, username, request.role, clamped_days(request.expires_days)); !added)
    return refusal(team_error(added.error()));
  return mapped(pelmora::fetch_team_members(*c));
}

TeamResult<pelmora::TeamMembersView> team_change_member(workspace::Workspace& ws, Secrets& secrets,
                                                        ChangeMember request) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  if (!pelmora::is_valid_cloud_id(request.user_id)) return bad_argument();
  // The role is moved out of the request, which must not be used for it afterwards. Its content is
  // not checked here, and the expiry and the no_expiry flag are both passed on, with no choice
  // made between them.
  if (auto changed = pelmora::change_team_member(*c, request.user_id, std::move(request.role),
                                                 clamped_days(request.expires_days), request.no_expiry);
      !changed)
    return refusal(team_error(changed.error()));
  return mapped(pelmora::fetch_team_members(*c));
}

TeamResult<pelmora::TeamMembersView> team_remove_member(workspace::Workspace& ws, Secrets& secrets,
                                                        std::string user_id) {
  auto c = open_session(ws, secrets);
  if (!c) return refusal(c.error());
  if (!pelmora::is_valid_cloud_id(user_id)) return bad_argument();
  // On failure the command returns the error alone, without a member list.
  if (auto removed = pelmora::remove_team_member(*c, user_id); !removed) return refusal(team_error(removed.error()));
  return mapped(pelmora::fetch_team_members(*c));
}

// Binds each command name to its function. State, app and page arguments must stand in the order
// of the function's parameters, and the quoted argument names are the keys the page has to send.
void register_team_commands(CommandTable& t) {
  using WS = workspace::Workspace;
  t.task("access_view", &access_view, state<WS>("workspace"), state<Secrets>("secrets"));
  t.task("access_refresh", &access_refresh, state<WS>("workspace"), state<Secrets>("secrets"));

  t.task("account_mfa_status", &account_mfa_status, state<WS>("workspace"), state<Secrets>("secrets"));
  t.task("account_mfa_setup", &account_mfa_setup, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<std::string>("password"));
  t.task("account_mfa_enable", &account_mfa_enable, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<std::string>("code"));
  t.task("account_mfa_disable", &account_mfa_disable, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<MfaOff>("request"));
  t.task("account_sessions", &account_sessions, state<WS>("workspace"), state<Secrets>("secrets"));
  t.task("account_close_session", &account_close_session, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<std::string>("id"));
  t.task("account_change_password", &account_change_password, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<PasswordChange>("request"));

  t.task("custom_roles_list", &custom_roles_list, state<WS>("workspace"), state<Secrets>("secrets"));
  // The app handle is bound only for commands that start the access refresh, here and for
  // team_accept_invitation.
  t.task("custom_role_save", &custom_role_save, state<WS>("workspace"), state<Secrets>("secrets"), app(),
         arg<RoleRequest>("request"));
  t.task("custom_role_retire", &custom_role_retire, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<std::string>("id"));

  t.task("support_grant_give", &support_grant_give, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<GrantRequest>("request"));
  t.task("support_grants_list", &support_grants_list, state<WS>("workspace"), state<Secrets>("secrets"));
  t.task("support_grant_revoke", &support_grant_revoke, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<std::string>("id"));
  t.task("support_grants_mine", &support_grants_mine, state<WS>("workspace"), state<Secrets>("secrets"));

  t.task("team_invite", &team_invite, state<WS>("workspace"), state<Secrets>("secrets"), arg<NewInvite>("request"));
  t.task("team_invitations", &team_invitations, state<WS>("workspace"), state<Secrets>("secrets"));
  t.task("team_revoke_invitation", &team_revoke_invitation, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<std::string>("id"));
  t.task("team_accept_invitation", &team_accept_invitation, state<WS>("workspace"), state<Secrets>("secrets"), app(),
         arg<std::string>("token"));

  t.task("team_members", &team_members, state<WS>("workspace"), state<Secrets>("secrets"));
  t.task("team_add_member", &team_add_member, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<AddMember>("request"));
  t.task("team_change_member", &team_change_member, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<ChangeMember>("request"));
  t.task("team_remove_member", &team_remove_member, state<WS>("workspace"), state<Secrets>("secrets"),
         arg<std::string>("userId"));
}

}  // namespace studio
