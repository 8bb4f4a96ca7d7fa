// The module's entry point: the browser's document and the page snippet,
// handed to the start routine; the page then lives on its event handlers.
#include <emscripten.h>

#include <memory>

#include "components/shell/start.hpp"
#include "dom/browser_dom.hpp"
#include "host/snippet_port.hpp"
#include "reactive/runtime.hpp"

// Fatal errors of the module (an abort) reach the console with the stack.
// clang-format off
EM_JS(void, zuvo_ui_install_fatal_handler, (), {
  Module["onAbort"] = function(what) {
    console.error("青禾页面模块出错：" + what + "\n" + new Error().stack);
  };
});

EM_JS(void, zuvo_ui_console_error, (const char* text), {
  console.error(UTF8ToString(text));
});
// clang-format on

int main() {
  namespace dom = zuvo::desktop_ui::dom;
  namespace host = zuvo::desktop_ui::host;
  namespace reactive = zuvo::desktop_ui::reactive;
  namespace shell = zuvo::desktop_ui::shell;

  zuvo_ui_install_fatal_handler();
  // Page-lifetime objects: main returns, the page lives on.
  static reactive::Runtime rt;
  rt.set_error_handler([](reactive::ReactiveError error) {
    switch (error) {
      case reactive::ReactiveError::NoOwner:
        zuvo_ui_console_error("青禾页面：一个效果没有所属范围，已拒绝。");
        break;
      case reactive::ReactiveError::Cycle:
        zuvo_ui_console_error("青禾页面：派生值读取了自身。");
        break;
      case reactive::ReactiveError::Runaway:
        zuvo_ui_console_error("青禾页面：效果相互触发超过 100 轮，已停止。");
        break;
    }
  });
  static std::unique_ptr<dom::Dom> document = dom::make_browser_dom();
  static host::SnippetPort port;
  static std::unique_ptr<shell::App> page = shell::start_app(rt, *document, port);
  return 0;
}
