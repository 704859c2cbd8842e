#include "context/common/settings.hpp"

#include <cstdlib>

#include "lib/errors/workspace.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {

bool developer_mode() {
  const char* v = std::getenv("PELMORA_STUDIO_DEVELOPER");
  return v != nullptr && std::string_view(v) == "1";
}

core::Result<Settings, CommandError> load_settings(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<Settings>(ws, kAppSettingsKey);
  if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  Settings settings = *stored ? std::move(**stored) : default_settings();
  auto folders = workspace::list_allowed_folders(ws);
  if (!folders) return core::unexpected(workspace_error_to_ipc(std::move(folders).error()));
  settings.allowed_folders.clear();
  settings.allowed_folders.reserve(folders->size());
  for (std::string& folder : *folders) {
    // A row that is not a usable path (kept from before paths were checked) is left out: it is
    // neither shown nor granted, and the next save removes it.
    if (auto checked = AbsolutePath::from_text(std::move(folder))) settings.allowed_folders.push_back(std::move(*checked));
  }
  return settings;
}

}  // namespace studio
