// The start-up benchmark's baseline: a bare WebKitGTK window of the host's size that loads a
// trivial page and nothing else. It reports its first drawn frame as the host does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "zuvo/desktop_shell/gtk/draw_report.hpp"

namespace {

constexpr const char* kPage =
    "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>青禾</title></head>"
    "<body><div class=\"app-shell\">青禾</div></body></html>";

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  zuvo::desktop_shell::gtk::add_draw_report(manager);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  g_object_unref(manager);  // the view holds its own reference

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
