#pragma once
// The application handle that commands and background tasks receive: the program's version, events
// to the page, the program's windows and the managed state. The desktop window implements it; tests
// use a double.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace studio {

class ManagedState;

// The size and state of a window as the window system reports them.
struct WindowSize {
  int width = 0;   // inner size, physical pixels
  int height = 0;
  double scale = 1;  // physical pixels per CSS pixel
};

// One window of the program, such as "main" or "panel". The queries and changes are carried out by
// the window thread; the caller waits for each. A failure is false or none.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;
  // Brings the window to the front and gives it the keyboard focus.
  virtual void set_focus() = 0;
  // The same, with its outcome.
  virtual bool focus() {
    set_focus();
    return true;
  }
  // Loads an outside address in the window's web view (page windows).
  virtual bool navigate(std::string_view) { return false; }
  // Asks the window to close.
  virtual bool close() { return false; }
  virtual std::optional<WindowSize> inner_size() { return std::nullopt; }
  virtual std::optional<bool> minimized() { return std::nullopt; }
  virtual std::optional<bool> maximized() { return std::nullopt; }
  virtual bool set_maximized(bool) { return false; }
  // The inner size in physical pixels.
  virtual bool resize(int, int) { return false; }
};

// A window that shows an outside web address (the cloud panel).
struct PageWindowRequest {
  std::string label;
  std::string url;
  std::string title;
  int width = 1200;  // inner size, logical pixels
  int height = 800;
  int min_width = 800;
  int min_height = 600;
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
  // Builds a page window; empty when it cannot be built (or one of that label exists).
  virtual std::shared_ptr<Window> open_window(const PageWindowRequest&) { return nullptr; }
  // The objects registered for commands to take by type.
  virtual ManagedState& state() = 0;
};

}  // namespace studio
