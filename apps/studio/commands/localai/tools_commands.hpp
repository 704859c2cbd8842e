#pragma once
// The tools page's commands: the states of the manifest's tools, and installing one.

#include <string>
#include <vector>

#include "context/templates/template_fonts.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

std::vector<ToolStatus> tools_status(const workspace::Workspace& ws);
core::Result<std::vector<ToolStatus>, CommandError> tools_install(const workspace::Workspace& ws, const std::string& tool_id);

void register_tools_commands(CommandTable& t);

}  // namespace studio
