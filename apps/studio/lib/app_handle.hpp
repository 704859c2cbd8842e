#pragma once
// The application handle that commands and background tasks receive: the program's version, events
// to the page, the program's windows and the managed state. The desktop window implements it; tests
// use a double.

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

namespace studio {

class ManagedState;

// One window of the program, such as "main".
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  // Brings the window to the front and gives it the keyboard focus.
  virtual void set_focus() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The program's version as configured for the build, a semantic version text ("0.6.9").
  virtual std::string_view version() const = 0;
  // Sends the event `event` with `payload` to the page of every window. Safe from any thread.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // The window of that label ("main"), or empty when there is none.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  // The objects registered for commands to take by type.
  virtual ManagedState& state() = 0;
};

}  // namespace studio
