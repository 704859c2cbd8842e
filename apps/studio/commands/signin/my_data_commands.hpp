#pragma once
// The export of the person's data: everything the cloud service keeps about them, as indented JSON
// text for the page to save where the person chooses. Nothing is written to disk here.

#include <string>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::string, CommandError> export_my_data(workspace::Workspace& ws, Secrets& secrets);

void register_my_data_commands(CommandTable& t);

}  // namespace studio
