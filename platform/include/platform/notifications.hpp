#pragma once
// Desktop notifications ("toasts") of the running application, over GNotification (the desktop's
// notification service), and the window question they depend on.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace platform {

// The title of every toast: the product's name in Persian.
inline constexpr std::string_view kToastTitle = "پلمورا";

// At most three lines from `texts`, in order: control characters (below 32, and 127 to 159)
// dropped, the first 120 remaining characters kept, white space trimmed; empty lines skipped.
std::vector<std::string> collect_toast_lines(std::span<const std::string> texts);

// Whether the window "main" exists and has the focus. Any thread: the window thread answers; no
// answer (no application, no event loop) counts as not focused.
bool main_window_has_focus();

// Shows a notification of the running application. Any thread. Fails when there is no registered
// application on the session bus to send it through.
core::Result<void, std::string> send_notification(std::string_view title, std::string_view body);

}  // namespace platform
