/*
 * Serves the page's short shell commands: saving an export, the version text, a waiting deep link,
 * cancelling a sign-in, the notification switch and the parity manifest. Most are thin calls into
 * the object or workspace passed in, so no state is held here. save_export_file does the real
 * checking and leaves the writing to replace_file. The functions become reachable through
 * register_shell_commands.
 */
#include "commands/shell/shell_commands.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include <fmt/format.h>

#include "context/signin/auth_state.hpp"
#include "context/common/toasts.hpp"
#include "context/signin/app_version.hpp"
#include "context/common/export_file.hpp"
#include "core/safe_path.hpp"
#include "json/engine.hpp"
#include "lib/errors/workspace.hpp"
#include "records/parity_manifest.hpp"
#include "workspace/settings.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_table.hpp"
#include "lib/deep_link.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

// One code for every refusal, so the caller learns that the export failed but not which check
// stopped it.
CommandError export_failed() { return ipc::IpcError::ExportWriteFailed; }

bool has_json_extension(const fs::path& path) {
  // path::extension() gives none for a name whose only dot leads it (".json") and for "..".
  const std::string ext = path.extension().string();
  // Comparing from the second character skips the dot: "plan.Json" gives ".Json", 5 characters,
  // and passes.
  return ext.size() == 5 && strncasecmp(ext.c_str() + 1, "json", 4) == 0;
}

}  // namespace

// The checks run from the name to the folder to the size, and nothing is written until all have
// passed.
core::Result<void, CommandError> save_export_file(const AbsolutePath& page_path, const std::string& text) {
  const fs::path path = page_path.path();
  if (!has_json_extension(path)) return core::unexpected(export_failed());
  // With an error code the file system queries return false instead of throwing, so an unreadable
  // parent counts as no folder.
  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (parent.empty() || !fs::is_directory(parent, ec)) return core::unexpected(export_failed());
  // The limit itself is allowed: 5242880 bytes pass and 5242881 are refused.
  if (text.size() > kExportMaxBytes) return core::unexpected(export_failed());
  if (fs::is_directory(path, ec)) return core::unexpected(export_failed());
  if (!replace_file(path, text)) return core::unexpected(export_failed());
  return {};
}

std::string app_version(AppHandle& app) { return app_version_text(app); }

std::optional<std::string> take_deep_link(PendingDeepLink& pending) { return pending.take(); }

void login_tolvek_cancel(PendingSignIn& state) { state.clear(); }

core::Result<void, CommandError> toast_set_enabled(workspace::Workspace& ws, bool enabled) {
  if (auto stored = workspace::set_setting_text(ws, kToastsEnabledKey, pjson::to_text(enabled)); !stored)
    return core::unexpected(workspace_error_to_ipc(std::move(stored).error()));
  return {};
}

bool toast_enabled(workspace::Workspace& ws) { return read_toasts_enabled(ws); }

core::Result<nlohmann::json, CommandError> parity_view() {
  auto manifest = pjson::parse_value(parity_manifest_text());
  if (!manifest) return core::unexpected(ipc::IpcError(ipc::IpcError::PanelInvalidUrl));
  return std::move(*manifest);
}

void register_shell_commands(CommandTable& t) {
  // A path that does not decode as an AbsolutePath gets the same code as a failed write, before
  // the function runs.
  t.sync("save_export_file", &save_export_file, arg<AbsolutePath>("path", bad_path(ipc::IpcError::ExportWriteFailed)),
         arg<std::string>("text"));
  t.sync("toast_set_enabled", &toast_set_enabled, state<workspace::Workspace>("workspace"), arg<bool>("enabled"));
  t.sync("toast_enabled", &toast_enabled, state<workspace::Workspace>("workspace"));
  t.sync("app_version", &app_version, app("app"));
  t.sync("take_deep_link", &take_deep_link, state<PendingDeepLink>("pending"));
  t.sync("login_tolvek_cancel", &login_tolvek_cancel, state<PendingSignIn>("state"));
  t.sync("parity_view", &parity_view);
}

}  // namespace studio
