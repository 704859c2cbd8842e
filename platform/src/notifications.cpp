/*
 * Prepares short plain lines for notifications, tells whether the main window has the focus, and
 * sends notifications through the default GApplication. What touches the window or the application
 * runs as a job on the window thread, with a fallback value for when that thread does not answer.
 */
#include "platform/notifications.hpp"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "core/text.hpp"
#include "desktop_windows.hpp"

namespace platform {
namespace {

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

}  // namespace

std::vector<std::string> collect_toast_lines(std::span<const std::string> texts) {
  constexpr std::size_t kMaxLines = 3;
  constexpr std::size_t kMaxChars = 120;
  std::vector<std::string> lines;
  std::string line;
  for (const auto& raw : texts) {
    // The limit counts lines kept, not texts read: "", "a", "b", "c" still gives three lines.
    if (lines.size() == kMaxLines) break;
    const std::string lossy = core::is_valid_utf8(raw) ? std::string() : core::utf8_lossy(raw);
    // `lossy` stays empty for valid text, which is then read in place without a copy.
    const std::string_view text = lossy.empty() ? std::string_view(raw) : std::string_view(lossy);
    line.clear();
    std::size_t kept = 0;
    // The limit counts characters, not bytes, so none is cut in half. Control characters are
    // dropped without counting, line feeds included: "a\nb" becomes "ab".
    for (std::size_t pos = 0; pos < text.size() && kept < kMaxChars;) {
      const char32_t c = core::next_scalar(text, pos);
      if (is_control(c)) continue;
      core::append_utf8(line, c);
      ++kept;
    }
    const std::string_view trimmed = core::trim_white_space(line);
    if (!trimmed.empty()) lines.emplace_back(trimmed);
  }
  return lines;
}

bool main_window_has_focus() {
  return detail::on_window_thread<bool>([] { return detail::main_window_focused(); }, false);
}

core::Result<void, std::string> send_notification(std::string_view title, std::string_view body) {
  static std::atomic<unsigned> counter{0};
  std::string t(title), b(body);  // copies: the window thread may run the job after a time-out here
  // A notification sent under an id already in use replaces the earlier one, so each gets a new
  // number.
  const std::string id = "toast-" + std::to_string(++counter);
  // The job answers with an error text, empty for success. The time-out text does not prove that
  // nothing was shown, as the job may still run later.
  auto sent = detail::on_window_thread<std::string>(
      [t = std::move(t), b = std::move(b), id]() -> std::string {
        GApplication* app = g_application_get_default();
        if (app == nullptr) return "no application is running";
        if (!g_application_get_is_registered(app) || g_application_get_dbus_connection(app) == nullptr) {
          return "the application is not on the session bus";
        }
        GNotification* notification = g_notification_new(t.c_str());
        g_notification_set_body(notification, b.c_str());
        g_application_send_notification(app, id.c_str(), notification);
        g_object_unref(notification);
        return {};
      },
      std::string("the window thread did not answer"));
  if (!sent.empty()) return core::unexpected(std::move(sent));
  return {};
}

}  // namespace platform
