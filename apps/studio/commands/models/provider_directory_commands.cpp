/*
 * Registers one command that loads the provider directory from the workspace and the routing host
 * and answers with its entries directly, without an error branch.
 */
#include "commands/models/provider_directory_commands.hpp"

#include "lib/command_table.hpp"
#include "models/directory.hpp"

namespace studio {

std::vector<models::DirectoryEntry> cloud_directory(workspace::Workspace& ws, models::RoutingHost& host) {
  return models::load_provider_directory(ws, host);
}

void register_provider_directory_commands(CommandTable& t) {
  t.task("cloud_directory", &cloud_directory, state<workspace::Workspace>("workspace"),
         state<models::RoutingHost>("routing"));
}

}  // namespace studio
