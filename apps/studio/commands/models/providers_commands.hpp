#pragma once
// The provider connections of the model settings page: connections, keys, preferences, pins,
// discovery, the text-model mode, the model registry sync and sharing. Every command answers with
// the cloud view; those that change something start the background model sync.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "models/host.hpp"
#include "models/records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

using CloudViewResult = core::Result<models::CloudView, CommandError>;

// Queues one model sync run without waiting; when it ends, a failure is logged and "cloud-sync" is
// emitted. Does nothing when the workspace, the secrets or the routing host are not registered.
void background_model_sync(AppHandle& app);

CloudViewResult cloud_status(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host);
CloudViewResult cloud_provider_add(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host,
                                   std::string name, std::string endpoint, std::string key,
                                   std::optional<std::string> api);
CloudViewResult cloud_provider_save(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                    models::RoutingHost& host, std::optional<std::string> id, std::string name,
                                    std::string endpoint, bool enabled);
CloudViewResult cloud_provider_prefer(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                      models::RoutingHost& host, std::string id, bool preferred);
CloudViewResult cloud_provider_set_key(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                       models::RoutingHost& host, std::string id, std::string key);
CloudViewResult cloud_provider_remove(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                      models::RoutingHost& host, std::string id);
CloudViewResult cloud_pin(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host,
                          models::Task task, std::string provider, std::string model);
CloudViewResult cloud_discover(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host);
CloudViewResult cloud_mode_set(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host, std::string mode);
CloudViewResult cloud_sync(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host);
CloudViewResult cloud_share(workspace::Workspace& ws, Secrets& secrets, models::RoutingHost& host, std::string id,
                            bool shared);

void register_providers_commands(CommandTable& t);

}  // namespace studio
