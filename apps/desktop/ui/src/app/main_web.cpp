// The module's start routine: builds the minimal page and, inside the desktop
// shell, shows the host's app_bootstrap reply as text.
#include <memory>
#include <string>

#include "app/bootstrap_reply.hpp"
#include "dom/browser_dom.hpp"
#include "dom/ui.hpp"
#include "host/snippet_port.hpp"
#include "reactive/runtime.hpp"

// The runtime, document, port and ui are static, and the root scope's nodes and bindings are left
// alive after main returns.
int main() {
  namespace app = zuvo::desktop_ui::app;
  namespace dom = zuvo::desktop_ui::dom;
  namespace host = zuvo::desktop_ui::host;
  namespace reactive = zuvo::desktop_ui::reactive;

  // Page-lifetime objects: the start routine returns, the page lives on.
  static reactive::Runtime rt;
  static std::unique_ptr<dom::Dom> document = dom::make_browser_dom();
  static host::SnippetPort port;
  static dom::Ui ui(rt, *document);

  const reactive::Scope root = rt.root_scope();
  // The starting line shown until a reply is read; it is not marked as failed.
  auto line = rt.signal(app::BootstrapView{false, "尚未连接桌面 Host。"});
  root.run([&] {
    const dom::Node shell = ui.element({document->body()}, "div", "app-shell");
    ui.attribute(shell, "data-theme", "light");
    const dom::Node main = ui.element({shell}, "main", "main-content");
    ui.attribute(main, "id", "main-content");
    ui.attribute(main, "tabindex", "-1");
    const dom::Node p = ui.element({main}, "p");
    // Class and role follow the line's failed flag: "alert" is set only for a failure, and no role
    // otherwise.
    ui.bind_class(p, [=] { return line.get().failed ? "host-error" : "host-reply"; });
    ui.bind_attribute(p, "role", [=]() -> std::optional<std::string> {
      if (line.get().failed) return "alert";
      return std::nullopt;
    });
    ui.bind_text(p, [=] { return line.get().text; });
  });
  // Outside the shell no command is sent and the starting line stays.
  if (!port.has_shell()) return 0;
  const reactive::AliveToken token = root.alive_token();
  // A missing envelope is passed on as "", which bootstrap_view cannot parse as an object and so
  // shows as the unreadable-reply message.
  port.invoke_json("app_bootstrap", "{}", [=](std::optional<std::string> envelope) {
    // The reply updates the line through the root scope's alive token.
    token.run([&] { line.set(app::bootstrap_view(envelope.value_or(""))); });
  });
  return 0;
}
