// The studio on the fixture front end, for the GUI tests, with task commands of its own:
// "gui_echo_later", "gui_toast" and "gui_window_focused" for the desktop notifications,
// "gui_dialog_headers" for the titles the open dialogs show, and "gui_page_route" for the page to
// tell where it is. For the page's restarts, which end any WebDriver session, it reports by files:
// $PELMORA_GUI_PAGE_LOG gets a line of the page's route at each of its loads, $PELMORA_GUI_NOTICE_LOG
// a line of what the bar above the page says whenever that changes; and the shell's clock stands
// still, moved on by the seconds $PELMORA_GUI_CLOCK_FILE holds.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <string_view>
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
// A line added to the file the variable `name` names (nothing when it names none).
void add_line(const char* name, const std::string& line) {
  const char* file = std::getenv(name);
  if (file == nullptr || *file == '\0') return;
  std::ofstream(file, std::ios::app) << line << '\n';
}

bool gui_page_route(std::string route) {
  add_line("PELMORA_GUI_PAGE_LOG", route);
  return true;
}

// What the bar above the page in the window "main" says: its text, then its buttons' labels, joined
// by " | "; empty when no bar is shown. Window thread.
std::string page_notice() {
  std::vector<std::string> texts;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    const char* role = gtk_window_get_role(GTK_WINDOW(w->data));
    if (role == nullptr || std::string_view(role) != "main") continue;
    GtkWidget* column = gtk_bin_get_child(GTK_BIN(w->data));
    if (column == nullptr || !GTK_IS_CONTAINER(column)) continue;
    GList* rows = gtk_container_get_children(GTK_CONTAINER(column));
    for (GList* r = rows; r != nullptr; r = r->next) {
      if (!GTK_IS_INFO_BAR(r->data) || !gtk_widget_get_visible(GTK_WIDGET(r->data))) continue;
      for (GtkWidget* area : {gtk_info_bar_get_content_area(GTK_INFO_BAR(r->data)), gtk_info_bar_get_action_area(GTK_INFO_BAR(r->data))}) {
        GList* parts = gtk_container_get_children(GTK_CONTAINER(area));
        for (GList* p = parts; p != nullptr; p = p->next) {
          if (GTK_IS_LABEL(p->data)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(p->data)));
          else if (GTK_IS_BUTTON(p->data)) texts.emplace_back(gtk_button_get_label(GTK_BUTTON(p->data)));
        }
        g_list_free(parts);
      }
    }
    g_list_free(rows);
  }
  g_list_free(windows);
  std::string line;
  for (const std::string& t : texts) line += (line.empty() ? "" : " | ") + t;
  return line;
}

// Every 50 ms on the window thread, once its loop runs: the bar's words, when they changed.
void watch_page_notice() {
  const char* file = std::getenv("PELMORA_GUI_NOTICE_LOG");
  if (file == nullptr || *file == '\0') return;
  g_timeout_add(50, +[](gpointer) -> gboolean {
    static std::string last;
    std::string now = page_notice();
    if (now != last) add_line("PELMORA_GUI_NOTICE_LOG", now.empty() ? "(none)" : now);
    last = std::move(now);
    return G_SOURCE_CONTINUE;
  }, nullptr);
}

// The shell's clock: where it stood at the start, moved on by the seconds the clock file holds.
std::chrono::steady_clock::time_point shell_clock() {
  static const auto start = std::chrono::steady_clock::now();
  double forward = 0;
  if (const char* file = std::getenv("PELMORA_GUI_CLOCK_FILE"); file != nullptr && *file != '\0') std::ifstream(file) >> forward;
  return start + std::chrono::milliseconds(static_cast<std::int64_t>(forward * 1000));
}
}  // namespace studio_gui

int main(int argc, char** argv) {
  platform::set_shell_clock(&studio_gui::shell_clock);
  studio_gui::watch_page_notice();
  studio::run_studio(argc, argv, studio_gui::fixture_front_end(), [](studio::CommandTable& t) {
    t.begin_module("commands::gui_fixture");
    t.task("gui_echo_later", &studio_gui::gui_echo_later, studio::arg<std::string>("text"));
    // show_toast as background work calls it, and the window question it asks.
    t.task("gui_toast", [](studio::AppHandle& app, std::vector<std::string> texts) { studio::show_toast(app, texts); return true; },
           studio::app(), studio::arg<std::vector<std::string>>("texts"));
    t.task("gui_window_focused", [] { return platform::main_window_has_focus(); });
    t.task("gui_dialog_headers", &studio_gui::gui_dialog_headers);
    t.task("gui_page_route", &studio_gui::gui_page_route, studio::arg<std::string>("route"));
  });
}
