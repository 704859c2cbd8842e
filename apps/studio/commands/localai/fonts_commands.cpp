/*
 * Reports and installs the manifest's fonts, both against the workspace's tool folders, and
 * answers an install with freshly read states.
 */
#include "commands/localai/fonts_commands.hpp"

#include "context/localai/manifest_tools.hpp"
#include "core/try.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {

core::Result<std::vector<FontStatus>, CommandError> fonts_status(const workspace::Workspace& ws) {
  return font_statuses(tools::load_tools_manifest(), tool_dirs(ws));
}

core::Result<std::vector<FontStatus>, CommandError> fonts_install(const workspace::Workspace& ws, const std::string& font_id) {
  // A failed install returns its error here, so the states below are read only once the font is in
  // place.
  PELMORA_TRY(install_from_tools_manifest(ws, font_id));
  return fonts_status(ws);
}

void register_fonts_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("fonts_status", &fonts_status, ws);
  t.task("fonts_install", &fonts_install, ws, arg<std::string>("fontId"));
}

}  // namespace studio
