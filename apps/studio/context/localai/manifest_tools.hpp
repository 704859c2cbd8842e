#pragma once
// The tools catalogue of the compiled-in tools manifest, and the lists the tools and fonts
// commands answer. Every call reads the manifest anew and checks the disk again.

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "context/templates/template_fonts.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "tools/fonts.hpp"
#include "tools/tools.hpp"

namespace studio {

tools::ToolPaths tool_paths(const ToolDirs& dirs);
CommandError tool_error_to_ipc(tools::ToolError e);

// The catalogue set at start: tools and fonts of the manifest, fonts recorded in the registry file
// beside them.
std::shared_ptr<ToolsCatalog> make_manifest_tools_catalog();

std::vector<ToolStatus> tool_statuses(const tools::Manifest& manifest, const ToolDirs& dirs);
// "tools.io" when the user has no fonts folder.
core::Result<std::vector<FontStatus>, CommandError> font_statuses(const tools::Manifest& manifest, const ToolDirs& dirs);

}  // namespace studio
