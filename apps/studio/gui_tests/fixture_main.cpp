// The studio on the fixture front end, for the GUI tests, with task commands of its own:
// "gui_echo_later", "gui_toast" and "gui_window_focused" for the desktop notifications, and
// "gui_dialog_headers" for the titles the open dialogs show.
#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_run.hpp"
#include "shell/show_toast.hpp"
#include "platform/notifications.hpp"

namespace studio_gui {
const platform::PackedFileTable& fixture_front_end();

// A task command: answers from the task pool, after a pause, with the text it was given.
std::string gui_echo_later(std::string text) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return text;
}

// The titles that the open dialogs draw themselves, in their header bars; asked of the window
// thread.
std::vector<std::string> gui_dialog_headers() {
  auto answer = std::make_shared<std::promise<std::vector<std::string>>>();
  auto titles = answer->get_future();
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        std::vector<std::string> found;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next) {
          if (!GTK_IS_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
          GtkWidget* bar = gtk_window_get_titlebar(GTK_WINDOW(w->data));
          const char* title = bar != nullptr && GTK_IS_HEADER_BAR(bar) ? gtk_header_bar_get_title(GTK_HEADER_BAR(bar)) : nullptr;
          if (title != nullptr) found.emplace_back(title);
        }
        g_list_free(windows);
        (*static_cast<std::shared_ptr<std::promise<std::vector<std::string>>>*>(data))->set_value(std::move(found));
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<std::promise<std::vector<std::string>>>(answer),
      +[](gpointer data) { delete static_cast<std::shared_ptr<std::promise<std::vector<std::string>>>*>(data); });
  if (titles.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
  return titles.get();
}
}  // namespace studio_gui

int main(int argc, char** argv) {
  studio::run_studio(argc, argv, studio_gui::fixture_front_end(), [](studio::CommandTable& t) {
    t.begin_module("commands::gui_fixture");
    t.task("gui_echo_later", &studio_gui::gui_echo_later, studio::arg<std::string>("text"));
    // show_toast as background work calls it, and the window question it asks.
    t.task("gui_toast", [](studio::AppHandle& app, std::vector<std::string> texts) { studio::show_toast(app, texts); return true; },
           studio::app(), studio::arg<std::vector<std::string>>("texts"));
    t.task("gui_window_focused", [] { return platform::main_window_has_focus(); });
    t.task("gui_dialog_headers", &studio_gui::gui_dialog_headers);
  });
}
