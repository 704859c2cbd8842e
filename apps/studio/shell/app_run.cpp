#include "shell/app_run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "core/log.hpp"
#include "json/value.hpp"
#include "wiring/all_commands.hpp"
#include "pelmora/client.hpp"
#include "lib/call.hpp"
#include "shell/setup_hook.hpp"
#include "platform/dialogs.hpp"
#include "secrets/secret_store.hpp"
#include "platform/startup_trace.hpp"
#include "platform/windows.hpp"

namespace studio {

bool run_with_big_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  pthread_t thread;
  auto* heap = new std::function<void()>(fn);
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* f = static_cast<std::function<void()>*>(p);
        (*f)();
        delete f;
        return nullptr;
      },
      heap);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete heap;
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

std::string no_display_message(std::string_view reason) {
  return "استودیوی پلمورا فقط در یک نشست گرافیکی باز می‌شود؛ آن را از میز کار باز کنید. (" + std::string(reason) + ")";
}

int app_run(const AppRunPorts& ports) {
  std::optional<AppContext> context;
  bool failed = false;
  const bool ran = run_with_big_stack([&] {
    try {
      context = ports.build_context();
    } catch (...) {
      failed = true;
    }
  });
  if (!ran) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return kContextFailedStatus;
  }
  if (failed || !context) {
    std::fputs("the generated application context failed during its creation\n", stderr);
    return kContextFailedStatus;
  }
  auto status = ports.build_and_run(std::move(*context));
  if (!status) {
    core::log::error("studio_lib", "app.start_failed");
    return kStartFailedStatus;
  }
  return *status;
}

namespace {

// A window of the shell, found by its label on each call.
class ShellWindow final : public Window {
 public:
  ShellWindow(platform::Shell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}
  std::string_view label() const override { return label_; }
  void set_focus() override {
    if (label_ == "main") shell_.run_on_main([&shell = shell_] { shell.present_main_window(); });
    else platform::focus_window(label_);
  }
  bool focus() override {
    if (label_ != "main") return platform::focus_window(label_);
    set_focus();
    return true;
  }
  bool navigate(std::string_view url) override { return label_ != "main" && platform::navigate_window(label_, url); }
  bool close() override { return platform::close_window(label_); }
  std::optional<WindowSize> inner_size() override {
    const auto facts = platform::window_facts(label_);
    if (!facts) return std::nullopt;
    return WindowSize{facts->width, facts->height, facts->scale};
  }
  std::optional<bool> minimized() override {
    const auto facts = platform::window_facts(label_);
    return facts ? std::optional<bool>(facts->minimized) : std::nullopt;
  }
  std::optional<bool> maximized() override {
    const auto facts = platform::window_facts(label_);
    return facts ? std::optional<bool>(facts->maximized) : std::nullopt;
  }
  bool set_maximized(bool on) override { return platform::set_window_maximized(label_, on); }
  bool resize(int width, int height) override { return platform::resize_window(label_, width, height); }

 private:
  platform::Shell& shell_;
  std::string label_;
};

}  // namespace

ShellApp::ShellApp(platform::Shell& shell) : shell_(shell), main_(std::make_shared<ShellWindow>(shell, "main")) {}

std::string_view ShellApp::version() const { return shell_.options().version; }

void ShellApp::emit(std::string_view event, const nlohmann::json& payload) {
  shell_.emit(event, pjson::value_to_text(payload));
}

std::shared_ptr<Window> ShellApp::get_window(std::string_view label) {
  if (label == "main") return shell_.has_main_window() ? main_ : nullptr;
  if (label.empty() || !platform::window_exists(label)) return nullptr;
  return std::make_shared<ShellWindow>(shell_, std::string(label));
}

std::shared_ptr<Window> ShellApp::open_window(const PageWindowRequest& request) {
  if (request.label.empty() || request.label == "main") return nullptr;
  platform::PageWindowSpec spec;
  spec.label = request.label;
  spec.title = request.title;
  spec.url = request.url;
  spec.width = request.width;
  spec.height = request.height;
  spec.min_width = request.min_width;
  spec.min_height = request.min_height;
  const auto& options = shell_.options();
  if (!options.data_dir.empty()) spec.data_dir = options.data_dir / request.label;
  if (!options.cache_dir.empty()) spec.cache_dir = options.cache_dir / request.label;
  if (!platform::open_page_window(spec)) return nullptr;
  return std::make_shared<ShellWindow>(shell_, request.label);
}

platform::InvokeHandler make_invoke_handler(CommandTable& table, AppHandle& app) {
  return [&table, &app](platform::Invocation invocation, platform::Reply reply) {
    auto args = pjson::parse_value(invocation.args_json);
    // The text may hold a password, a code or a key; the command table wipes the parsed copy.
    secret_store::wipe_secret(invocation.args_json);
    if (!args) {
      reply.err("\"the arguments are not JSON\"");
      return;
    }
    Call call;
    call.command = std::move(invocation.command);
    call.payload = std::move(*args);
    call.window = app.get_window("main");
    // The answer's text is already the JSON the bridge carries; it goes in as it is.
    call.responder = Responder([reply](studio::Reply&& answer) mutable {
      if (answer.ok) reply.ok(std::move(answer.text));
      else reply.err(std::move(answer.text));
    });
    table.dispatch(std::move(call));
  };
}

void end_studio(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

void run_studio(int argc, char** argv, const platform::PackedFileTable& files,
                const std::function<void(CommandTable&)>& more_commands) {
  // SIGTERM, SIGHUP and SIGINT end the program as closing its window does from here on.
  platform::watch_ending_signals();
  platform::startup_trace::mark("main");
  // The runtime's threads start beside GTK's and the window's.
  core::Runtime::global();
  pelmora::share_session_clients();
  if (const auto no_display = platform::open_display(kIdentifier)) {
    std::fprintf(stderr, "%s\n", no_display_message(*no_display).c_str());
    end_studio(kStartFailedStatus);
  }
  platform::startup_trace::mark("display");
  core::log::SinkOptions sinks;
  sinks.file = core::log::default_log_dir(kIdentifier) / "studio.log";
  sinks.level = core::log::Level::Info;
  core::log::install(sinks);

  AppRunPorts ports;
  ports.build_context = [&files] { return app_context(files); };
  ports.build_and_run = [argc, argv, &more_commands](AppContext ctx) -> core::Result<int, std::string> {
    platform::startup_trace::mark("context");
    // Everything the commands and the start-up's background work reach lives as long as the
    // process: the shell, its port, the application handle, the command table and the state the
    // setup hook fills (the workspace lock among it, let go as the process ends).
    auto& shell = *new platform::Shell(std::move(ctx.shell));
    auto* port = new PlatformShellPort(shell);
    auto* app = new ShellApp(shell);
    auto* table = new CommandTable(*app, core::Runtime::global());
    register_all_commands(*table);
    platform::register_dialog_operations(shell);
    if (more_commands) more_commands(*table);
    auto& state = *new AppState(*port, app->state());
    state.app = app;
    shell.set_invoke_handler(make_invoke_handler(*table, *app));
    // One studio per workspace: the lock is taken before the window exists and held until the end.
    shell.set_start_gate([&state] { return claim_workspace(state); });
    shell.set_setup_hook([&state](platform::Shell&) { return setup_hook(state); });
    // The workspace is let go as the process ends, before the name on the bus and not when its
    // last thread is gone: a thread the end finds in a write to a busy disk keeps the process a
    // while, and a studio started again meanwhile, the primary one once the name is free, would
    // find the workspace held and end.
    shell.set_end_hook([&state] { state.workspace_lock.reset(); });
    return shell.run(argc, argv);
  };
  end_studio(app_run(ports));
}

}  // namespace studio
