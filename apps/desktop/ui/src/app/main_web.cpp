// The module's start routine: builds the minimal page and, inside the desktop
// shell, shows the host's app_bootstrap reply as text.
#include <emscripten.h>

#include <string>

#include "app/bootstrap_reply.hpp"
#include "host/snippet_bridge.hpp"

// Text goes in through textContent only, never as markup. JavaScript bodies
// are kept out of clang-format, which does not know their operators.
// clang-format off
EM_JS(void, zuvo_ui_mount, (), {
  var root = document.createElement("div");
  root.className = "app-shell";
  root.setAttribute("data-theme", "light");
  var main = document.createElement("main");
  main.className = "main-content";
  main.id = "main-content";
  main.tabIndex = -1;
  var line = document.createElement("p");
  line.className = "host-reply";
  main.appendChild(line);
  root.appendChild(main);
  document.body.appendChild(root);
});

EM_JS(void, zuvo_ui_show, (int failed, const char* text), {
  var line = document.querySelector(".main-content > p");
  line.className = failed ? "host-error" : "host-reply";
  if (failed) {
    line.setAttribute("role", "alert");
  } else {
    line.removeAttribute("role");
  }
  line.textContent = UTF8ToString(text);
});
// clang-format on

int main() {
  namespace app = zuvo::desktop_ui::app;
  namespace host = zuvo::desktop_ui::host;
  zuvo_ui_mount();
  if (!host::has_shell()) {
    zuvo_ui_show(0, "尚未连接桌面 Host。");
    return 0;
  }
  host::invoke_json("app_bootstrap", "{}", [](std::string envelope) {
    const app::BootstrapView view = app::bootstrap_view(envelope);
    zuvo_ui_show(view.failed ? 1 : 0, view.text.c_str());
  });
  return 0;
}
