#include "zuvo/desktop_shell/gtk/draw_report.hpp"

#include <cstdio>
#include <string>

namespace zuvo::desktop_shell::gtk {
namespace {

constexpr const char* kHandlerName = "zuvoBenchDrawn";

// Mutation callbacks run only after the script that built the page's frame has returned, so the
// whole frame is in the document when the root is seen. A second animation frame only starts
// once the frame holding it has been painted.
constexpr const char* kScript = R"((() => {
  let seen = false;
  const check = () => {
    if (seen || !document.querySelector(".app-shell")) return;
    seen = true;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() =>
        window.webkit.messageHandlers.zuvoBenchDrawn.postMessage("drawn")));
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true });
  check();
})();)";

void on_drawn(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool reported = false;
  if (reported) return;
  reported = true;
  std::fputs("zuvo-bench: drawn\n", stderr);
  std::fflush(stderr);
}

}  // namespace

void add_draw_report(WebKitUserContentManager* manager) {
  if (g_getenv(kDrawReportVariable) == nullptr) return;
  WebKitUserScript* script =
      webkit_user_script_new(kScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-received::") + kHandlerName;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&on_drawn), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, kHandlerName);
}

}  // namespace zuvo::desktop_shell::gtk
