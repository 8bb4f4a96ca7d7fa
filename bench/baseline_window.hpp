#pragma once
// The benchmarks' baselines show their page the way the host shows its own: in one window of the
// host's default size, until that window is closed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zuvo::bench {

// Puts `view` in a window of 1280×800, loads `page` into it and runs GTK's loop until the window
// is closed.
inline void show_until_closed(GtkWidget* view, const char* page) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
}

}  // namespace zuvo::bench
