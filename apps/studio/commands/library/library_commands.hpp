#pragma once
// The work library's template commands: install one library template, or every one the selected
// brand lacks, into the selected brand's template cache.

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<void, CommandError> library_template_install(workspace::Workspace& ws, const std::string& template_id);
// How many were installed by this call.
core::Result<std::uint64_t, CommandError> library_template_install_all(workspace::Workspace& ws);

void register_library_commands(CommandTable& t);

}  // namespace studio
