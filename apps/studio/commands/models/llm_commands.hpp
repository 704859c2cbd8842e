#pragma once
// The single cloud model of the model settings page: its setting, its key, a test call and the
// model list of its endpoint.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/chat.hpp"
#include "models/host.hpp"
#include "models/records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// The stored endpoint normalised, or "cloud.not_configured".
core::Result<std::string, CommandError> cloud_model_endpoint(const workspace::Workspace& ws);
// The route of the setting: its key (none when none is kept), its model when set.
core::Result<models::LlmRoute, CommandError> cloud_model_route(const workspace::Workspace& ws, const Secrets& secrets,
                                                               models::RoutingHost& host);
core::Result<models::CloudModelStatus, CommandError> cloud_model_view(const workspace::Workspace& ws,
                                                                      const Secrets& secrets);

core::Result<models::CloudModelStatus, CommandError> cloud_model_status(workspace::Workspace& ws, Secrets& secrets);
core::Result<models::CloudModelStatus, CommandError> cloud_model_save(workspace::Workspace& ws, Secrets& secrets,
                                                                      std::string endpoint, std::string model,
                                                                      std::string preference);
core::Result<models::CloudModelStatus, CommandError> cloud_model_set_key(workspace::Workspace& ws, Secrets& secrets,
                                                                         std::string key);
core::Result<models::CloudModelStatus, CommandError> cloud_model_clear_key(workspace::Workspace& ws, Secrets& secrets);
core::Result<models::TestSeconds, CommandError> cloud_model_test(workspace::Workspace& ws, Secrets& secrets,
                                                                 models::RoutingHost& host);
core::Result<std::vector<std::string>, CommandError> cloud_model_list(workspace::Workspace& ws, Secrets& secrets,
                                                                      models::RoutingHost& host);

void register_llm_commands(CommandTable& t);

}  // namespace studio
