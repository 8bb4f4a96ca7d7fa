#include "main_thread.hpp"

#include <glib.h>

#include <utility>

namespace zuvo::desktop_shell::gtk {

void run_on_main_thread(std::function<void()> task) {
  // g_idle_add_full may be called from any thread; the default main context is
  // the one GTK's loop runs.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace zuvo::desktop_shell::gtk
