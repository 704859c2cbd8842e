// The studio on the fixture front end, for the GUI tests, with task commands of its own:
// "gui_echo_later", and "gui_toast" and "gui_window_focused" for the desktop notifications.
#include <chrono>
#include <thread>

#include "lib/app_run.hpp"
#include "context/show_toast.hpp"
#include "platform/notifications.hpp"

namespace studio_gui {
const platform::PackedFileTable& fixture_front_end();

// A task command: answers from the task pool, after a pause, with the text it was given.
std::string gui_echo_later(std::string text) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return text;
}
}  // namespace studio_gui

int main(int argc, char** argv) {
  return studio::run_studio(argc, argv, studio_gui::fixture_front_end(), [](studio::CommandTable& t) {
    t.begin_module("commands::gui_fixture");
    t.task("gui_echo_later", &studio_gui::gui_echo_later, studio::arg<std::string>("text"));
    // show_toast as background work calls it, and the window question it asks.
    t.task("gui_toast", [](studio::AppHandle& app, std::vector<std::string> texts) { studio::show_toast(app, texts); return true; },
           studio::app(), studio::arg<std::vector<std::string>>("texts"));
    t.task("gui_window_focused", [] { return platform::main_window_has_focus(); });
  });
}
