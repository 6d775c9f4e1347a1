/*
 * Asks a yes-or-no question in a modal GTK warning box and blocks until it is answered.
 */
#include <gtk/gtk.h>

#include <string>

#include "platform/message_dialog.h"

namespace hx::platform {

bool askYesNoWarning(std::string_view caption, std::string_view question) {
  // The question goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_YES_NO, "%s", std::string(question).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(caption).c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  const gint answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Closing the box without choosing counts as no.
  return answer == GTK_RESPONSE_YES;
}

}  // namespace hx::platform
