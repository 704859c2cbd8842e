#pragma once
// The setup hook: runs once on the main thread after the window "main" exists and before any
// command can run. It wires deep links, opens the workspace (telling the person in a blocking
// message box when it cannot), grants the page the folders it shows pictures from and registers
// the state the commands take.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "context/common/session.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "lib/app_handle.hpp"
#include "lib/deep_link.hpp"
#include "lib/managed_state.hpp"
#include "platform/shell.hpp"
#include "shell/workspace_lock.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// What the hook needs of the shell; the tests give a fake.
class ShellPort {
 public:
  virtual ~ShellPort() = default;
  virtual void present_main_window() = 0;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  virtual void set_links_handler(platform::LinksHandler handler) = 0;
  virtual std::vector<std::string> startup_links() = 0;
  virtual core::Result<void, core::AssetError> grant_asset_folder(const std::filesystem::path& folder) = 0;
  virtual void show_blocking_message(std::string_view text) = 0;
  // The shell's asset scope, which commands widen when the person grants a folder.
  virtual core::AssetScope& asset_scope() = 0;
  // The program runs under GUI automation (the --automation switch).
  virtual bool automation() const { return false; }
};

// The port over the real shell.
class PlatformShellPort final : public ShellPort {
 public:
  explicit PlatformShellPort(platform::Shell& shell) : shell_(shell) {}
  void present_main_window() override { shell_.present_main_window(); }
  void emit(std::string_view event, std::string payload_json) override { shell_.emit(event, std::move(payload_json)); }
  void set_links_handler(platform::LinksHandler handler) override { shell_.set_links_handler(std::move(handler)); }
  std::vector<std::string> startup_links() override { return shell_.startup_links(); }
  core::Result<void, core::AssetError> grant_asset_folder(const std::filesystem::path& folder) override {
    return shell_.assets().grant(folder);
  }
  void show_blocking_message(std::string_view text) override;
  core::AssetScope& asset_scope() override { return shell_.assets(); }
  bool automation() const override { return shell_.automation(); }

 private:
  platform::Shell& shell_;
};

// What the hook works on: the shell, and the registry of the objects that commands take by type.
struct AppState {
  AppState(ShellPort& s, ManagedState& m) : shell(s), managed(m) {}
  ShellPort& shell;
  ManagedState& managed;
  // The application handle, when the start-up task is to be started (the program; not the tests).
  AppHandle* app = nullptr;
  // The lock on the workspace folder, taken by `claim_workspace` before the window exists, or by
  // the hook itself when the start did not take it.
  std::shared_ptr<WorkspaceLock> workspace_lock;
  // Where the workspace's stand-in lock lies when its own cannot be had (the tests give another).
  std::filesystem::path lock_stand_in = WorkspaceLock::stand_in_folder();
};

// What a start on a workspace another studio holds prints on standard error before it ends.
inline constexpr std::string_view kAlreadyOpenMessage =
    "استودیوی پلمورا روی این پوشهٔ کار همین حالا باز است؛ همان پنجره را به کار ببرید.";

// The shell's start gate: takes the lock on the workspace folder into `state` (its own, else its
// stand-in). When another studio holds it, the start says so (the log and standard
// error) and the program ends with status 0, as a second start handed over to a running studio
// does. When neither lock can be taken, the start says so (the log, standard error and a message
// box: `workspace_unheld_message`) and the program ends with status 1. A folder that cannot be
// resolved or made lets the start go on: the hook tells of the workspace that cannot be opened.
std::optional<int> claim_workspace(AppState& state);

// What a start that cannot hold its workspace tells the person, naming the stand-in's folder.
std::string workspace_unheld_message(const std::filesystem::path& folder, const std::filesystem::path& stand_in);

// The workspace folder: $PELMORA_STUDIO_WORKSPACE when set and not empty, else the programs' rule
// (workspace::default_workspace_folder: "PelmoraStudio" in $XDG_DATA_HOME, else ~/.local/share);
// none when neither can be found.
std::optional<std::filesystem::path> workspace_folder();

// The text of the message box shown when the workspace cannot be opened.
std::string workspace_failure_message(const std::filesystem::path& folder);

inline constexpr std::string_view kMessageTitle = "استودیوی پلمورا";

// The hook, in this order: the log line; `PendingDeepLink` and `PendingSignIn`; deep links; the
// workspace (a blocking message box and an error when it cannot be opened); the asset grants of
// `projects`, `identity` and the active allowed folders; running batches marked interrupted; the
// shell's `core::AssetScope` (for the commands that grant folders later) and the browser opener of
// the identity-service sign-in registered; then `register_command_state` with the `Workspace` and
// the keyring's `Secrets`; last, with an application handle, the tools, the GPU queue relay and
// the start-up task. The recovery of what the last run left (download leftovers, running batches
// and production jobs) is done only while this process holds the workspace lock: a job another
// studio still runs is never marked interrupted.
core::Result<void, std::string> setup_hook(AppState& state);

}  // namespace studio
