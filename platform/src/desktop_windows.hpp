#pragma once
// The window "main" as the desktop services see it, and the right-to-left message boxes they
// show over it. Window thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace platform::detail {

// The role given to the window "main"; the services find it by this role.
inline constexpr const char* kMainWindowRole = "main";

// The window "main" of the running application, or null.
GtkWindow* main_window();

// Whether the window "main" exists and has the focus.
bool main_window_focused();

// A message box over the window "main" (modal), its widgets right-to-left, not yet shown.
GtkWidget* new_message_box(GtkMessageType type, GtkButtonsType buttons, std::string_view title, std::string_view text);

// The page's alert and confirm as native message boxes ("script-dialog" of the web view).
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer);

}  // namespace platform::detail
