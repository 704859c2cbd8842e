/*
 * Joins the texts that platform::collect_toast_lines keeps into one newline-separated body and
 * gives it to the notifier, unless toasts are off, the main window has the focus or no line is
 * left. The AppHandle overload only fills the ports and calls the other, so these decisions are
 * made in one place.
 */
#include "shell/show_toast.hpp"

#include "context/common/toasts.hpp"
#include "core/log.hpp"
#include "lib/app_handle.hpp"
#include "lib/managed_state.hpp"
#include "platform/notifications.hpp"

namespace studio {

void show_toast(const ToastPorts& ports, std::span<const std::string> texts) {
  if (!ports.toasts_enabled()) return;
  if (ports.main_window_focused()) return;
  const auto lines = platform::collect_toast_lines(texts);
  if (lines.empty()) return;
  std::string body;
  for (const auto& line : lines) {
    if (!body.empty()) body += '\n';
    body += line;
  }
  if (auto shown = ports.notify(platform::kToastTitle, body); !shown) {
    // A failed notification goes to the debug log and no further: the caller gets no result.
    core::log::debug("studio_lib::commands::toast", "toast not shown: {}", core::log::outside(shown.error()));
  }
}

void show_toast(AppHandle& app, std::span<const std::string> texts) {
  ToastPorts ports;
  ports.toasts_enabled = [&app] {
    const auto* ws = app.state().try_get<workspace::Workspace>();
    // While no Workspace is registered, toasts count as enabled.
    return ws == nullptr || read_toasts_enabled(*ws);
  };
  // Asked on the window thread, which also finds whether the window "main" exists.
  ports.main_window_focused = [] { return platform::main_window_has_focus(); };
  ports.notify = [](std::string_view title, std::string_view body) { return platform::send_notification(title, body); };
  show_toast(ports, texts);
}

}  // namespace studio
