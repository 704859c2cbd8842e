#pragma once
// The team's commands: the person's access on the selected brand, account security (two-step
// sign-in, sessions, password), custom roles, support grants, invitations and the brand's members.
//
// Every command here runs one road: the cloud session is opened first (so the session check is
// always sent), then the command's own checks (a failed one is "server.invalid_origin" and sends
// nothing more), the request, the bounded reading of the answer, and the kind table with the rows a
// command replaces for one request. Secrets that pass through (the two-step secret and URI, recovery
// codes, an invitation token) reach the page once and are never stored or logged.

#include <cstdint>
#include <string>
#include <vector>

#include "context/common/access.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/team_calls.hpp"
#include "records/account_records.hpp"
#include "records/team_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

template <class T>
using TeamResult = core::Result<T, CommandError>;

BrandAccessView access_refresh(workspace::Workspace& ws, Secrets& secrets);
// The background refresh after a brand switch: logs a failure, then emits "access" (null).
void access_refresh_task(AppHandle& app);
// Starts access_refresh_task on the background syncs' pool without waiting for it.
void spawn_access_refresh(AppHandle& app);

// Account security, under the person's own "/api/me/".
TeamResult<pelmora::MfaStateView> account_mfa_status(workspace::Workspace& ws, Secrets& secrets);
TeamResult<pelmora::MfaSetupView> account_mfa_setup(workspace::Workspace& ws, Secrets& secrets, std::string password);
TeamResult<std::vector<std::string>> account_mfa_enable(workspace::Workspace& ws, Secrets& secrets, std::string code);
TeamResult<pelmora::MfaStateView> account_mfa_disable(workspace::Workspace& ws, Secrets& secrets, MfaOff request);
TeamResult<std::vector<pelmora::AccountSession>> account_sessions(workspace::Workspace& ws, Secrets& secrets);
TeamResult<std::vector<pelmora::AccountSession>> account_close_session(workspace::Workspace& ws, Secrets& secrets,
                                                                      std::string id);
TeamResult<std::uint32_t> account_change_password(workspace::Workspace& ws, Secrets& secrets, PasswordChange request);

// The tenant's custom roles.
TeamResult<pelmora::CustomRolesView> custom_roles_list(workspace::Workspace& ws, Secrets& secrets);
TeamResult<void> custom_role_save(workspace::Workspace& ws, Secrets& secrets, AppHandle& app, RoleRequest request);
TeamResult<void> custom_role_retire(workspace::Workspace& ws, Secrets& secrets, std::string id);

// Support access to the brand.
TeamResult<double> support_grant_give(workspace::Workspace& ws, Secrets& secrets, GrantRequest request);
TeamResult<std::vector<pelmora::SupportGrant>> support_grants_list(workspace::Workspace& ws, Secrets& secrets);
TeamResult<void> support_grant_revoke(workspace::Workspace& ws, Secrets& secrets, std::string id);
TeamResult<std::vector<pelmora::MySupportGrant>> support_grants_mine(workspace::Workspace& ws, Secrets& secrets);

// Invitations to the brand.
TeamResult<pelmora::InviteView> team_invite(workspace::Workspace& ws, Secrets& secrets, NewInvite request);
TeamResult<std::vector<pelmora::Invitation>> team_invitations(workspace::Workspace& ws, Secrets& secrets);
TeamResult<std::vector<pelmora::Invitation>> team_revoke_invitation(workspace::Workspace& ws, Secrets& secrets,
                                                                   std::string id);
TeamResult<void> team_accept_invitation(workspace::Workspace& ws, Secrets& secrets, AppHandle& app, std::string token);

// The brand's members: every command answers the list as the service holds it afterwards.
TeamResult<pelmora::TeamMembersView> team_members(workspace::Workspace& ws, Secrets& secrets);
TeamResult<pelmora::TeamMembersView> team_add_member(workspace::Workspace& ws, Secrets& secrets, AddMember request);
TeamResult<pelmora::TeamMembersView> team_change_member(workspace::Workspace& ws, Secrets& secrets,
                                                        ChangeMember request);
TeamResult<pelmora::TeamMembersView> team_remove_member(workspace::Workspace& ws, Secrets& secrets,
                                                        std::string user_id);

void register_team_commands(CommandTable& t);

}  // namespace studio
