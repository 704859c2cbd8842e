#pragma once
// The desktop shell: one GTK application, unique on the session bus, with the window "main"
// hosting a WebKit web view that shows the packed front end from the app scheme, the page bridge
// (`window.__pelmora`: invoke, listen, unlisten), events to the page, the asset scheme, deep links
// and, with `--automation` in a build made for tests, WebDriver sessions.
//
// Threads: `run` takes over the calling (main) thread. `emit`, `run_on_main`, `assets` and the
// `Reply` of an invocation may be used from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/asset_scope.hpp"
#include "platform/packed_files.hpp"

namespace platform {

inline constexpr std::string_view kAppScheme = "pelmora-app";
inline constexpr std::string_view kAssetScheme = "pelmora-asset";
inline constexpr std::string_view kAppOrigin = "pelmora-app://localhost";

// One size of a window icon: `size` × `size` pixels of 4 bytes (red, green, blue, alpha; not
// premultiplied), rows top to bottom.
struct IconImage {
  int size = 0;
  std::span<const std::uint8_t> rgba;
};

struct WindowSpec {
  std::string label = "main";
  std::string title;
  int width = 1280;
  int height = 800;
  int min_width = 1024;
  int min_height = 600;
  bool file_drop = true;
  std::string start_path = "/index.html";
};

struct ShellOptions {
  std::string app_id;   // also the session-bus name ("com.pelmora.studio")
  std::string name;     // product name, reported to automation sessions
  std::string version;
  WindowSpec window;
  const PackedFileTable* files = nullptr;
  std::string content_security_policy;
  std::string link_scheme = "pelmora";  // deep links: "<scheme>:…"
  // The default icon of every window the program opens (the window "main", message boxes), in
  // several sizes for the window manager to choose from; empty: none.
  std::vector<IconImage> icon;
  // Website data (local storage, IndexedDB, cookies) and cache; empty: $XDG_DATA_HOME/<app_id>
  // and $XDG_CACHE_HOME/<app_id>.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
};

// One call of `invoke(command, args)` from the page.
struct Invocation {
  std::string command;
  std::string args_json;  // the args value as JSON text ("{}" when the page passed none)
};

// The answer to one invocation. Answer once, from any thread; the page's promise resolves with
// the `ok` value or rejects with the `err` value (both JSON texts). A Reply dropped unanswered
// rejects with the text "no reply".
class Reply {
 public:
  struct State;
  Reply() = default;
  explicit Reply(std::shared_ptr<State> s) : state_(std::move(s)) {}
  void ok(std::string json_value);
  void err(std::string json_value);
  bool answered() const;

 private:
  std::shared_ptr<State> state_;
};

class Shell;
using InvokeHandler = std::function<void(Invocation, Reply)>;
// Called once on the main thread after the window "main" exists; an error ends the program with
// "Failed to setup app: <error>".
using SetupHook = std::function<core::Result<void, std::string>(Shell&)>;
// Called once on the main thread when this process is the instance that starts (a second start
// handed over to a running instance never calls it), before the window "main" exists. A status
// ends the program with it at once: no window is made and the setup hook does not run.
using StartGate = std::function<std::optional<int>()>;
// Deep links, as their texts unchanged, delivered on the main thread.
using LinksHandler = std::function<void(const std::vector<std::string>&)>;
// A shell operation of the page ("plugin:dialog|open" …); answers through the Reply.
using ShellOperation = std::function<void(std::string args_json, Reply)>;

// The shell operations the page may use; every other "plugin:" call is refused.
bool shell_operation_allowed(std::string_view name) noexcept;

// The deep link in a start's arguments: exactly one argument after the program path (the shell's
// own "--automation" flag not counted), which is a URL of `scheme`. The text is kept unchanged.
std::optional<std::string> link_from_args(const std::vector<std::string>& args, std::string_view scheme);

// The exit status of a setup hook's failure.
inline constexpr int kSetupFailedStatus = 101;

class Shell {
 public:
  explicit Shell(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void set_invoke_handler(InvokeHandler handler);
  void set_setup_hook(SetupHook hook);
  void set_start_gate(StartGate gate);
  // Links opened while the program runs (a second start) and, once the setup hook asks for them
  // with `startup_links`, those it was started with.
  void set_links_handler(LinksHandler handler);
  // Registers the implementation of an allowed shell operation; false when the name is not allowed.
  bool register_operation(std::string name, ShellOperation op);

  // Called once on the main thread as the loop of the program's own start ends (its shutdown),
  // before the application lets go of its name on the bus: what a studio started next needs (the
  // workspace) is let go here, so that a start that finds the name free finds that free too.
  void set_end_hook(std::function<void()> hook);

  // Runs the application; returns the process's exit status. `argv` as given to main. SIGTERM,
  // SIGHUP and SIGINT (`watch_ending_signals`) are each taken once: one that came before the loop
  // or during it ends the loop as closing the window does; after the loop has ended one changes
  // nothing. A start handed to this studio is answered once the window "main" shows it (its link
  // delivered then); from the moment an ending signal is caught, before the loop acts on it, or the
  // window closes, it is refused. A start handed to a studio that refuses it, or that goes without
  // answering, waits until that one has let go of its name and comes up as the primary one. When
  // the page's web process ends, the page is loaded again on the address it was on and a bar above
  // it says so; when it ends again within 10 s of that (`set_shell_clock`), the bar says so and
  // offers to close the program.
  int run(int argc, char** argv);

  // Any thread.
  void emit(std::string_view event, std::string payload_json);
  void run_on_main(std::function<void()> fn);
  core::AssetScope& assets() noexcept;

  bool has_main_window() const noexcept;  // any thread

  // Main thread.
  const std::vector<std::string>& startup_links() const noexcept;
  // Shows the window "main", restores it when minimised and gives it the focus.
  void present_main_window();
  // Started with `--automation` in a build that honours it (only builds made for tests do).
  bool automation() const noexcept;
  const ShellOptions& options() const noexcept;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Takes SIGTERM, SIGHUP and SIGINT from now on, each once, for the shell that runs (before its loop
// runs, the signal waits for it); one the process was started with ignored stays ignored. Called
// first thing as the program starts, and by `Shell::run` if it was not. Main thread.
void watch_ending_signals();

// The clock the page's web process's ends are timed on; unset, the steady clock. Set before
// `Shell::run` (a test's clock).
using ShellClock = std::function<std::chrono::steady_clock::time_point()>;
void set_shell_clock(ShellClock clock);

// Initialises GTK on the display of the session, as the program `app_id` (its windows' class, which
// the desktop entry matches); when no display can be opened, the technical reason ("cannot open
// display: …"), and GTK stays uninitialised. Called before `Shell::run`, which otherwise ends the
// process with GTK's own bare message.
std::optional<std::string> open_display(std::string_view app_id);

// The version of the web view library the windows run on ("2.44.0").
std::string web_view_version();

// A blocking error message box with no owner window, one OK button, right-to-left, right-aligned
// text. Initialises GTK when needed; returns at once without a display.
void show_blocking_message(std::string_view title, std::string_view text);

}  // namespace platform
