/*
 * Answers small requests from the page and writes an export file so that the old one is either
 * kept or replaced whole. save_export_file runs its checks first; replace_file then fills a new
 * file made by create_sibling and renames it over the target. The other commands hand the call on
 * to the object or settings they are given and keep no state here. register_shell_commands binds
 * each function to the name it is called by.
 */
#include "commands/shell/shell.hpp"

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

#include "context/auth_state.hpp"
#include "context/toasts.hpp"
#include "context/cloud_context.hpp"
#include "core/safe_path.hpp"
#include "json/engine.hpp"
#include "lib/error_conversions.hpp"
#include "records/parity_manifest.hpp"
#include "workspace/settings.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_table.hpp"
#include "lib/deep_link.hpp"

namespace studio {

namespace fs = std::filesystem;

namespace {

CommandError export_failed() { return ipc::IpcError::ExportWriteFailed; }

bool has_json_extension(const fs::path& path) {
  // path::extension() gives none for a name whose only dot leads it (".json") and for "..".
  const std::string ext = path.extension().string();
  // The length of 5 counts the dot, so "a.JSON" passes while "a.json5" (6) and "a.json.bak" (4) do
  // not.
  return ext.size() == 5 && strncasecmp(ext.c_str() + 1, "json", 4) == 0;
}

// A new file beside `target`, created exclusively with the usual permissions (0666 less the umask).
int create_sibling(const fs::path& target, fs::path& created) {
  // One generator for each thread, seeded once, so concurrent calls need no lock.
  thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    created = target.parent_path() / fmt::format(".{}.{:016x}.tmp", target.filename().string(), rng());
    // O_EXCL fails on a name that is already there, even a dangling link, so the descriptor
    // belongs to a file made by this call.
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // Only a name collision is worth another try; a full disk or a read-only folder would fail the
    // same way again.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The new file sits in the target's own folder because rename is atomic only within one file
// system.
bool replace_file(const fs::path& target, std::string_view bytes) {
  fs::path temp;
  const int fd = create_sibling(target, temp);
  if (fd < 0) return false;
  bool ok = true;
  // A file that is replaced keeps its permissions.
  struct stat old {};
  // lstat looks at the path itself, so the mode of a file behind a link is not taken over.
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && core::write_all(fd, bytes) && ::fsync(fd) == 0;
  // close stands first in the expression so that the descriptor is released even after a failed
  // write.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  // Until the rename succeeds the target is untouched, so dropping the new file undoes everything.
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

core::Result<void, CommandError> save_export_file(const AbsolutePath& page_path, const std::string& text) {
  const fs::path path = page_path.path();
  if (!has_json_extension(path)) return core::unexpected(export_failed());
  std::error_code ec;
  const fs::path parent = path.parent_path();
  if (parent.empty() || !fs::is_directory(parent, ec)) return core::unexpected(export_failed());
  if (text.size() > kExportMaxBytes) return core::unexpected(export_failed());
  // A folder named like "x.json" is refused here, before a new file is made beside it.
  if (fs::is_directory(path, ec)) return core::unexpected(export_failed());
  if (!replace_file(path, text)) return core::unexpected(export_failed());
  return {};
}

std::string app_version(AppHandle& app) { return app_version_text(app); }

std::optional<std::string> take_deep_link(PendingDeepLink& pending) { return pending.take(); }

void login_tolvek_cancel(PendingSignIn& state) { state.clear(); }

core::Result<void, CommandError> toast_set_enabled(workspace::Workspace& ws, bool enabled) {
  // The switch is stored as JSON text, "true" or "false".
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
