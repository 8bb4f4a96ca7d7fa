#pragma once
// GTK-only access for tests that drive the window themselves (load test pages,
// evaluate script, wait on load events). The host executable does not use it.

#include <webkit2/webkit2.h>

namespace zuvo::desktop_shell {
class Application;
}

namespace zuvo::desktop_shell::gtk {

// The web view of window "main", or nullptr before start() or when
// `application` is not a GTK application.
WebKitWebView* web_view(Application& application);

}  // namespace zuvo::desktop_shell::gtk
