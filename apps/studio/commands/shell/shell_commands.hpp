#pragma once
// The shell module's own commands: short work that answers on the calling thread.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class AppHandle;
class CommandTable;
class PendingDeepLink;
class PendingSignIn;

// Largest export text, in bytes.
inline constexpr std::size_t kExportMaxBytes = 5 * 1024 * 1024;

// Writes `text` to `path` (an absolute path from the page; a refused one is "export.write_failed"
// before this runs), a ".json" file (any letter case) in an existing folder, replacing the
// file whole. The text goes to a new file beside it that is then renamed over the path, so a
// failed write leaves the old file as it was and a link planted at the path is replaced, never
// followed. Any refusal or failure is "export.write_failed".
core::Result<void, CommandError> save_export_file(const AbsolutePath& path, const std::string& text);

std::string app_version(AppHandle& app);
std::optional<std::string> take_deep_link(PendingDeepLink& pending);
// Drops the sign-in in progress, if any, wiping its secret.
void login_tolvek_cancel(PendingSignIn& state);

// Stores whether desktop notifications are allowed.
core::Result<void, CommandError> toast_set_enabled(workspace::Workspace& ws, bool enabled);
// Whether desktop notifications are allowed; true unless switched off.
bool toast_enabled(workspace::Workspace& ws);

// The feature-parity manifest as a value tree, parsed from the compiled-in text on every call;
// "panel.invalid_url" if that text does not parse.
core::Result<nlohmann::json, CommandError> parity_view();

void register_shell_commands(CommandTable& table);

}  // namespace studio
