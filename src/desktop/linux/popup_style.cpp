#include "desktop/linux/popup_style.hpp"

#include <gtk/gtk.h>

namespace vornex {

namespace {

// The page's colours (ui/style.css): --panel, --text, --muted, --gold and --gold-ink. WebKitGTK
// draws a drop-down list as a tree view in a scrolled popup window, which the page's CSS cannot reach.
constexpr const char* popupCSS = R"(
scrolledwindow treeview.view {
  background-color: #1e1236;
  color: #f1ecfa;
  padding: 5px 12px;
}
scrolledwindow treeview.view:selected {
  background-color: #e8b84a;
  color: #2a1a00;
}
scrolledwindow treeview.view:disabled {
  color: #a99cc4;
}
)";

}  // namespace

void StyleDropDownLists() {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, popupCSS, -1, nullptr);
    // Above the theme, its dark variant included, for every window of the program.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace vornex
