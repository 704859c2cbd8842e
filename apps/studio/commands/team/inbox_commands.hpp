#pragma once
// The brand's social accounts: linking one (the launch page checked, then opened in the browser),
// the attempt's status, the linked accounts and the messages that came in through them.

#include <string>
#include <vector>

#include "context/common/session.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/inbox_calls.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

using pelmora::BeginConnection;

// The attempt id, once its launch page is open; "connection.browser_failed" when it cannot be
// opened (the attempt then exists on the service only).
core::Result<std::string, CommandError> connection_begin(workspace::Workspace& ws, Secrets& secrets, AppHandle& app,
                                                         BeginConnection request);
core::Result<std::string, CommandError> connection_status(workspace::Workspace& ws, Secrets& secrets,
                                                          std::string attempt_id);
core::Result<std::vector<pelmora::SocialConnection>, CommandError> connections_list(workspace::Workspace& ws,
                                                                                    Secrets& secrets);
core::Result<std::vector<pelmora::InboxMessage>, CommandError> inbox_list(workspace::Workspace& ws, Secrets& secrets);

void register_inbox_commands(CommandTable& t);

}  // namespace studio
