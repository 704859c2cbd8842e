#pragma once
// The tools page's font commands: the states of the manifest's fonts, and installing one.

#include <string>
#include <vector>

#include "context/templates/template_fonts.hpp"
#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

core::Result<std::vector<FontStatus>, CommandError> fonts_status(const workspace::Workspace& ws);
core::Result<std::vector<FontStatus>, CommandError> fonts_install(const workspace::Workspace& ws, const std::string& font_id);

void register_fonts_commands(CommandTable& t);

}  // namespace studio
