#pragma once
// The directory of outside model providers, for the page that adds a connection.

#include <vector>

#include "models/host.hpp"
#include "models/records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

std::vector<models::DirectoryEntry> cloud_directory(workspace::Workspace& ws, models::RoutingHost& host);

void register_provider_directory_commands(CommandTable& t);

}  // namespace studio
