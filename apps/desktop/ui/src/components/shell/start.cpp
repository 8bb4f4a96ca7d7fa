#include "components/shell/start.hpp"

#include "app/bootstrap.hpp"
#include "components/shell/frame.hpp"

namespace zuvo::desktop_ui::shell {

// Members initialize in declaration order, so shell is built last, from the ui, state, signals and
// root scope made before it.
App::App(reactive::Runtime& rt_in, dom::Dom& dom_in, host::HostPort& host_in)
    : rt(rt_in),
      dom(dom_in),
      host(host_in),
      ui(rt_in, dom_in),
      state(rt_in),
      dark_theme(rt_in.signal(false)),
      current_page(rt_in.signal(app::Page::Workspace)),
      root(rt_in.root_scope()),
      shell{rt_in, dom_in, ui, host_in, state, current_page, dark_theme, root} {}

App::~App() { root.dispose(); }

std::unique_ptr<App> start_app(reactive::Runtime& rt, dom::Dom& dom, host::HostPort& host) {
  auto app = std::make_unique<App>(rt, dom, host);
  // The closure keeps a raw pointer to the heap object, which stays where it is when the
  // unique_ptr is returned.
  App* a = app.get();
  // Both steps run inside root, so the bootstrap's work and the frame's bindings belong to that
  // scope, and the destructor's dispose removes them.
  a->root.run([a] {
    app::decide_bridge_mode(a->state, a->host, a->root.alive_token());
    build_frame(a->shell);
  });
  return app;
}

}  // namespace zuvo::desktop_ui::shell
