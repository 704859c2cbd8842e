#pragma once
// The window "main" as the desktop services see it, and the right-to-left message boxes they
// show over it. Window thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string_view>

namespace platform::detail {

// Runs `fn` on the window thread (the owner of the default main context) and waits for it, up to
// five seconds; the fallback when nothing answers in time or no application runs. Any thread.
template <class T>
T on_window_thread(std::function<T()> fn, T fallback) {
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return fn();
  if (g_application_get_default() == nullptr) return fallback;
  struct Job {
    std::function<T()> fn;
    std::promise<T> done;
  };
  auto job = std::make_shared<Job>(Job{std::move(fn), {}});
  auto future = job->done.get_future();
  auto* held = new std::shared_ptr<Job>(job);
  g_main_context_invoke_full(
      context, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto& j = *static_cast<std::shared_ptr<Job>*>(data);
        j->done.set_value(j->fn());
        return G_SOURCE_REMOVE;
      },
      held, +[](gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); });
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return fallback;
  return future.get();
}

// The window of the running application whose role is `label` ("main", "panel"), or null.
GtkWindow* window_by_label(std::string_view label);

// The role given to the window "main"; the services find it by this role.
inline constexpr const char* kMainWindowRole = "main";

// The window "main" of the running application, or null.
GtkWindow* main_window();

// Whether the window "main" exists and has the focus.
bool main_window_focused();

// Makes `widget` and everything it holds right to left.
void set_rtl(GtkWidget* widget);

// A message box over the window "main" (modal), its widgets right-to-left, not yet shown.
GtkWidget* new_message_box(GtkMessageType type, GtkButtonsType buttons, std::string_view title, std::string_view text);

// The page's alert and confirm as native message boxes ("script-dialog" of the web view).
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer);

}  // namespace platform::detail
