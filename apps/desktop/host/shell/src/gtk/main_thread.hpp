#pragma once
// The GTK backend's road from any thread to the main loop.

#include <functional>

namespace zuvo::desktop_shell::gtk {

// Runs `task` later on the thread of GTK's loop (the default main context). Callable from any
// thread.
void run_on_main_thread(std::function<void()> task);

}  // namespace zuvo::desktop_shell::gtk
