/*
 * Shows a modal error box and returns once it has been answered; where GTK finds no display, the
 * text goes to the log instead.
 */
#include <gtk/gtk.h>

#include <string>

#include "core/log.hpp"
#include "platform/shell.hpp"

namespace platform {

void show_blocking_message(std::string_view title, std::string_view text) {
  if (!gtk_init_check(nullptr, nullptr)) {
    core::log::warn("platform::shell", "no display for the message box: {}", core::log::outside(text));
    return;
  }
  // Right-to-left for the dialog's widgets, so that the text reads and aligns from the right.
  const GtkTextDirection before = gtk_widget_get_default_direction();
  gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
  // GTK wants a NUL-terminated string, which a view need not be; passing it through "%s" keeps
  // percent signs in the text literal.
  const std::string message(text);
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // The default is shared by the whole process, so widgets made later would inherit it.
  gtk_widget_set_default_direction(before);
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace platform
