/*
 * Appends lines of a phase name and a monotonic time in nanoseconds to the file named by an
 * environment variable, so that the steps of a start can be timed. All callers share one
 * descriptor, opened on first use; without it, mark and watch_first_script return at once. For the
 * page's side, watch_first_script injects a script that posts a message back, and the handler of
 * that message makes the mark.
 */
#include "platform/startup_trace.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace platform::startup_trace {
namespace {

// The trace file, opened at the first mark; -1 when tracing is off.
int trace_fd() noexcept {
  // A function-local static is initialised once, even when threads race to it, so later changes to
  // the variable have no effect.
  static const int fd = [] {
    const char* path = std::getenv("PELMORA_STARTUP_TRACE");
    if (path == nullptr || *path == '\0') return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }();
  return fd;
}

}  // namespace

bool enabled() noexcept { return trace_fd() >= 0; }

void mark(std::string_view phase) noexcept {
  const int fd = trace_fd();
  if (fd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[128];
  // The precision is passed because a string_view need not end in a null byte. snprintf returns
  // the length it wanted: for 200, the size below becomes 127.
  const int n = std::snprintf(line, sizeof line, "%.*s %lld\n", static_cast<int>(phase.size()), phase.data(),
                              static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  if (n <= 0) return;
  // One write per line: O_APPEND keeps the lines of several threads whole. A failed write loses
  // the mark, nothing more.
  const auto size = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  if (::write(fd, line, size) < 0) return;
}

void watch_first_script(WebKitUserContentManager* content) {
  if (!enabled()) return;
  webkit_user_content_manager_register_script_message_handler(content, kFirstScriptHandler);
  const std::string signal = std::string("script-message-received::") + kFirstScriptHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     // One mark per process: later page loads post the message again and are
                     // ignored.
                     static bool marked = false;
                     if (!marked) mark("first_script");
                     marked = true;
                   }),
                   nullptr);
  const std::string script = std::string("document.addEventListener('DOMContentLoaded', () => window.webkit.messageHandlers.") +
                             kFirstScriptHandler + ".postMessage(0), { once: true });";
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  // The content manager holds its own reference by now, so this one is given back.
  webkit_user_script_unref(user_script);
}

}  // namespace platform::startup_trace
