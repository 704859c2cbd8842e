#pragma once
// The life of the desktop program: build the application context on a thread with an 8 MiB
// stack, build the shell from it with the command handler and the setup hook, and run its loop.

#include <functional>
#include <string>

#include "shell/app_context.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_table.hpp"
#include "lib/managed_state.hpp"

namespace studio {

inline constexpr int kContextFailedStatus = 101;
inline constexpr int kStartFailedStatus = 1;

// The two steps app_run composes; the tests replace them with fakes.
struct AppRunPorts {
  // Builds the context; runs on the context thread. A throw is a broken build.
  std::function<AppContext()> build_context;
  // Builds the application from the context and runs its loop; the loop's exit status, or the
  // error text when the application could not be built.
  std::function<core::Result<int, std::string>(AppContext)> build_and_run;
};

// The one line written to standard error when the program starts without a display: Persian for
// the person, then the technical reason.
std::string no_display_message(std::string_view reason);

// Runs `fn` on a thread of its own whose stack is 8 MiB and waits for it; false when the thread
// cannot be created.
bool run_with_big_stack(const std::function<void()>& fn);

// Returns the process's exit status: the loop's, 1 when the application cannot be built, 101
// when the context cannot be.
int app_run(const AppRunPorts& ports);

// The studio over the real shell: `files` is the packed front end; `more_commands` registers
// commands beside the program's own (the GUI tests' fixture program). Without a display it writes
// `no_display_message` and ends with status 1 before anything else starts. It ends the process
// with `end_studio` and the status `app_run` returns.
[[noreturn]] void run_studio(int argc, char** argv, const platform::PackedFileTable& files,
                             const std::function<void(CommandTable&)>& more_commands = {});

// Ends the process with `status` once the event loop has ended, writing out what standard output
// and error still buffer. No object is destroyed: work still running on the runtime's threads or
// a thread of its own (the start-up's sync pass and change feed, the tools' install, a command's
// task) goes on reaching the application's objects and the libraries' own (the log's sinks, the
// JSON reader's implementation) until the process ends under it, which also releases what the
// process holds (the workspace lock, open files) only then. Each log line reaches its file as it is
// logged, and what a job leaves unfinished the next start recovers.
[[noreturn]] void end_studio(int status);

// The application handle of the commands over the real shell: the window "main", events to the
// page, the managed state.
class ShellApp final : public AppHandle {
 public:
  explicit ShellApp(platform::Shell& shell);
  std::string_view version() const override;
  void emit(std::string_view event, const nlohmann::json& payload) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::shared_ptr<Window> open_window(const PageWindowRequest& request) override;
  ManagedState& state() override { return state_; }

 private:
  platform::Shell& shell_;
  std::shared_ptr<Window> main_;
  ManagedState state_;
};

// The page's `invoke`, handed to the command table: the arguments read as one JSON value, the
// answer written back as JSON text.
platform::InvokeHandler make_invoke_handler(CommandTable& table, AppHandle& app);

}  // namespace studio
