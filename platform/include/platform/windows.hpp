#pragma once
// The program's windows by label ("main", "panel"): their size, scale and state, the nudges the
// viewport check makes, and page windows that show an outside web address (the cloud panel).
//
// Every function may be called from any thread: the window thread carries it out and the caller
// waits for the answer (up to five seconds; no answer counts as a failure).
//
// A page window is locked down: its web view has a web context of its own (its own data folder),
// no user script, none of the program's schemes and no bridge to the program. It may load http
// and https addresses; a link that asks for a new window goes to the system's browser when the
// URL opener allows it, and is dropped otherwise.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct WindowFacts {
  int width = 0;   // inner size, physical pixels
  int height = 0;
  double scale = 1;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
};

struct PageWindowSpec {
  std::string label;
  std::string title;
  std::string url;
  int width = 1200;  // inner size, logical pixels
  int height = 800;
  int min_width = 800;
  int min_height = 600;
  // Website data and cache of the window's own web context; empty: $XDG_DATA_HOME/<program>/<label>
  // and $XDG_CACHE_HOME/<program>/<label>.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
};

bool window_exists(std::string_view label);
std::optional<WindowFacts> window_facts(std::string_view label);

// Builds a page window at `spec.url`; false when a window of that label exists or it cannot be built.
bool open_page_window(const PageWindowSpec& spec);
// Loads `url` in the window's web view; false without the window or its view.
bool navigate_window(std::string_view label, std::string_view url);
// Brings the window to the front with the keyboard focus; false without the window.
bool focus_window(std::string_view label);
// Asks the window to close, as its close button does; false without the window.
bool close_window(std::string_view label);
bool set_window_maximized(std::string_view label, bool maximized);
// The inner size in physical pixels.
bool resize_window(std::string_view label, int width, int height);

}  // namespace platform
