#include "context/common/settings.hpp"

#include <cstdlib>

#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

// The record as stored: its folder list is replaced from the allowed-folder table on every load,
// so its entries are taken as plain texts (a relative one kept from an old save fails nothing).
struct StoredSettings {
  std::vector<std::string> allowed_folders;
  std::string llm_endpoint;
  std::string language;
  std::string server_url;
};

}  // namespace
}  // namespace studio

template <>
struct pjson::Describe<studio::StoredSettings> {
  using R = studio::StoredSettings;
  static constexpr auto desc = pjson::record<R>(
      "Settings", pjson::Unknown::Skip, pjson::fld<&R::allowed_folders>("allowed_folders"),
      pjson::fld<&R::llm_endpoint>("llm_endpoint"), pjson::fld<&R::language>("language"),
      pjson::fld<&R::server_url>("server_url"));
};

namespace studio {

bool developer_mode() {
  const char* v = std::getenv("PELMORA_STUDIO_DEVELOPER");
  return v != nullptr && std::string_view(v) == "1";
}

namespace {

// The stored record, none when nothing is stored.
core::Result<std::optional<StoredSettings>, CommandError> load_stored(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<StoredSettings>(ws, kAppSettingsKey);
  if (!stored) return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  return std::move(*stored);
}

}  // namespace

core::Result<std::string, CommandError> load_server_url(const workspace::Workspace& ws) {
  auto stored = PELMORA_TRY(load_stored(ws));
  if (!stored) return default_settings().server_url;
  return std::move(stored->server_url);
}

core::Result<Settings, CommandError> load_settings(const workspace::Workspace& ws) {
  auto stored = PELMORA_TRY(load_stored(ws));
  Settings settings = default_settings();
  if (stored) {
    settings.llm_endpoint = std::move(stored->llm_endpoint);
    settings.language = std::move(stored->language);
    settings.server_url = std::move(stored->server_url);
  }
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
