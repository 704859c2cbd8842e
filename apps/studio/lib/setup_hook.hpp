#pragma once
// The setup hook: runs once on the main thread after the window "main" exists and before any
// command can run. It wires deep links, resolves the workspace folder and grants the page the
// folders it shows.

#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "lib/deep_link.hpp"
#include "platform/shell.hpp"

namespace studio {

// An identity-service sign-in in progress; none at start.
struct PendingSignIn {
  std::mutex mutex;
  bool active = false;
};

// The program's state that commands take; filled by the setup hook.
struct AppState {
  explicit AppState(platform::Shell& s) : shell(s) {}
  platform::Shell& shell;
  std::unique_ptr<PendingDeepLink> pending_deep_link;
  std::unique_ptr<PendingSignIn> pending_sign_in;
  std::filesystem::path workspace_dir;
};

// The workspace folder: $PELMORA_STUDIO_WORKSPACE when set and not empty, else "PelmoraStudio" in
// the user's data folder ($XDG_DATA_HOME, else ~/.local/share); none when neither can be found.
std::optional<std::filesystem::path> workspace_folder();

core::Result<void, std::string> setup_hook(AppState& state);

// The command handler of the page's `invoke`.
platform::InvokeHandler make_invoke_handler(AppState& state);

// The text of the message box shown when the workspace cannot be opened.
std::string workspace_failure_message(const std::filesystem::path& folder);

}  // namespace studio
