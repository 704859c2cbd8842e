/*
 * Builds the application context on a short-lived thread with a large stack, then hands it to the
 * shell on the calling thread and turns each failure into an exit status. The run starts in
 * run_studio, which installs the log before anything else and supplies the two steps that app_run
 * carries out in order.
 */
#include "lib/app_run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "core/log.hpp"
#include "lib/setup_hook.hpp"

namespace studio {

bool run_with_big_stack(const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  if (pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u) != 0) {
    pthread_attr_destroy(&attr);
    return false;
  }
  pthread_t thread;
  // The copy has one owner at a time: the new thread deletes it after the call, and this function
  // deletes it only when no thread was created.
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
  // Waiting here lets `fn` capture the caller's locals by reference, and its writes to them are
  // visible on return.
  pthread_join(thread, nullptr);
  return true;
}

int app_run(const AppRunPorts& ports) {
  std::optional<AppContext> context;
  bool failed = false;
  const bool ran = run_with_big_stack([&] {
    try {
      context = ports.build_context();
    } catch (...) {
      // An exception leaving the thread's start routine would end the process, so it becomes a
      // flag read after the join.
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

int run_studio(int argc, char** argv, const platform::PackedFileTable& files) {
  core::log::SinkOptions sinks;
  sinks.file = core::log::default_log_dir(kIdentifier) / "studio.log";
  sinks.level = core::log::Level::Info;
  core::log::install(sinks);

  AppRunPorts ports;
  ports.build_context = [&files] { return app_context(files); };
  ports.build_and_run = [argc, argv](AppContext ctx) -> core::Result<int, std::string> {
    platform::Shell shell(std::move(ctx.shell));
    PlatformShellPort port(shell);
    AppState state(port);
    shell.set_invoke_handler(make_invoke_handler(state));
    shell.set_setup_hook([&state](platform::Shell&) { return setup_hook(state); });
    return shell.run(argc, argv);
  };
  return app_run(ports);
}

}  // namespace studio
