// The start-up benchmark's baseline: a bare WebKitGTK window of the host's size that loads a
// trivial page and nothing else. It reports its first drawn frame as the host does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "baseline_window.hpp"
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

  zuvo::bench::show_until_closed(view, kPage);
  return 0;
}
