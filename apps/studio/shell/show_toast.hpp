#pragma once
// show_toast: up to three short lines in a desktop notification, when the person has toasts on and
// the window "main" is not in front. Called by background work (the collaboration change feed).

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace studio {

class AppHandle;

// What show_toast asks of the program; the tests give fakes.
struct ToastPorts {
  std::function<bool()> toasts_enabled;       // the setting "toasts_enabled"
  std::function<bool()> main_window_focused;  // false when there is no window "main"
  std::function<core::Result<void, std::string>(std::string_view title, std::string_view body)> notify;
};

void show_toast(const ToastPorts& ports, std::span<const std::string> texts);

// The same over the running program: the workspace from the managed state and the desktop's
// notification service.
void show_toast(AppHandle& app, std::span<const std::string> texts);

}  // namespace studio
