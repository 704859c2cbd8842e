/*
 * Finds the application's windows by their role and builds right-to-left message boxes over the
 * main one. on_script_dialog uses such a box to answer a page's alert or confirm: it builds the
 * box, runs it until the user responds, passes a confirm's result back and destroys the box. With
 * no main window, boxes are still made, without a parent and not modal.
 */
#include "desktop_windows.hpp"

#include <string>

namespace platform::detail {
namespace {

void set_rtl_each(GtkWidget* widget, gpointer) {
  gtk_widget_set_direction(widget, GTK_TEXT_DIR_RTL);
  // forall also reaches a container's internal children, which foreach would leave out.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), set_rtl_each, nullptr);
}

}  // namespace

void set_rtl(GtkWidget* widget) { set_rtl_each(widget, nullptr); }

GtkWindow* window_by_label(std::string_view label) {
  GApplication* app = g_application_get_default();
  if (app == nullptr || !GTK_IS_APPLICATION(app)) return nullptr;
  for (GList* w = gtk_application_get_windows(GTK_APPLICATION(app)); w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    const char* role = gtk_window_get_role(window);
    // A window without a role has a null role text, which must not be made into a string_view.
    if (role != nullptr && std::string_view(role) == label) return window;
  }
  return nullptr;
}

GtkWindow* main_window() { return window_by_label(kMainWindowRole); }

bool main_window_focused() {
  GtkWindow* window = main_window();
  return window != nullptr && (gtk_window_is_active(window) || gtk_window_has_toplevel_focus(window));
}

GtkWidget* new_message_box(GtkMessageType type, GtkButtonsType buttons, std::string_view title, std::string_view text) {
  GtkWindow* parent = main_window();
  const std::string message(text);
  // The text goes in through "%s", so a percent sign in it is shown and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(parent, parent != nullptr ? GTK_DIALOG_MODAL : GtkDialogFlags{}, type,
                                             buttons, "%s", message.c_str());
  std::string heading(title);
  if (heading.empty() && parent != nullptr && gtk_window_get_title(parent) != nullptr) heading = gtk_window_get_title(parent);
  gtk_window_set_title(GTK_WINDOW(dialog), heading.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  set_rtl(dialog);
  return dialog;
}

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves prompts and other kinds to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  const char* text = webkit_script_dialog_get_message(dialog);
  GtkWidget* box = new_message_box(type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                   type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "",
                                   text != nullptr ? text : "");
  // The page waits for the answer, as it does for its own alert and confirm.
  const gint response = gtk_dialog_run(GTK_DIALOG(box));
  // Closing the box without choosing gives another response than OK and so counts as a refusal.
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  gtk_widget_destroy(box);
  return TRUE;
}

}  // namespace platform::detail
