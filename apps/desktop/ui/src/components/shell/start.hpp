#pragma once
// The start routine without the browser: the same code runs in the page
// (main_web.cpp, with the browser's document and the snippet) and in native
// tests (with dom::FakeDom and host::ScriptedPort).
//
//   dom::FakeDom dom; host::ScriptedPort port; reactive::Runtime rt;
//   auto app = shell::start_app(rt, dom, port);   // frame built, bootstrap sent
//   app->state.host_error.get(); app->current_page.set(app::Page::Settings);

#include <memory>

#include "app/app_state.hpp"
#include "app/page.hpp"
#include "app/page_context.hpp"
#include "dom/ui.hpp"
#include "host/host_port.hpp"
#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::shell {

// Everything the page keeps for its whole life. Not movable: closures hold
// pointers into it.
struct App {
  App(reactive::Runtime& rt, dom::Dom& dom, host::HostPort& host);
  // Removes the frame while the document and the runtime still exist.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  reactive::Runtime& rt;
  dom::Dom& dom;
  host::HostPort& host;
  dom::Ui ui;
  app::AppState state;
  // Light at every start; nothing is stored.
  reactive::Signal<bool> dark_theme;
  reactive::Signal<app::Page> current_page;
  reactive::Scope root;
  app::PageContext shell;
};

// Creates the state, decides the bridge mode (starting the bootstrap in
// desktop mode) and appends the frame to the document body.
std::unique_ptr<App> start_app(reactive::Runtime& rt, dom::Dom& dom, host::HostPort& host);

}  // namespace zuvo::desktop_ui::shell
