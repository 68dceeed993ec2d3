/*
 * Starts GTK itself, so an error can be shown before any window exists.
 */
#include "desktop/linux/message_box.hpp"

#include <gtk/gtk.h>

#include <iostream>

namespace vornex {

void Message(const std::string& text) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << text << std::endl;
        return;
    }
    // "%s" keeps percent signs in the text from being read as formats.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "VORNEX TV & ZAVORI");
    gtk_dialog_run(GTK_DIALOG(dialog));
    // The events drained next take the box off the screen even if no main loop follows.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace vornex
