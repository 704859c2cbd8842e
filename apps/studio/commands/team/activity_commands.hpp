#pragma once
// The tenant's activity log: one filtered page, and the service's check of the log's chain.

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/activity_calls.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

using AuditQuery = pelmora::AuditQuery;

core::Result<pelmora::AuditPageView, CommandError> activity_list(workspace::Workspace& ws, Secrets& secrets,
                                                                 AuditQuery query);
core::Result<pelmora::AuditVerifyView, CommandError> activity_verify(workspace::Workspace& ws, Secrets& secrets);

void register_activity_commands(CommandTable& t);

}  // namespace studio
