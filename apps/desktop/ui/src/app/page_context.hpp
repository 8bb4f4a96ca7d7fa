#pragma once
// What a page's entry point gets. Each page has one entry point,
//
//   void workspace_page(app::PageContext& ctx, dom::Place main_area);
//
// which the shell calls inside the page's own scope whenever the user opens
// the page, and whose scope it disposes when the user leaves it: every node,
// listener, effect and late host reply of the page goes with it, and the
// page's own values start afresh next time. Build with ctx.ui into the place
// given; reach the host with host::invoke_command(ctx.host, ctx.scope.alive_token(), …).
//
// Thread: the page's script thread.

#include "app/app_state.hpp"
#include "app/page.hpp"
#include "dom/dom.hpp"
#include "dom/ui.hpp"
#include "host/host_port.hpp"
#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::app {

struct PageContext {
  reactive::Runtime& rt;
  dom::Dom& dom;
  dom::Ui& ui;
  host::HostPort& host;
  AppState& state;
  reactive::Signal<Page> current_page;
  reactive::Signal<bool> dark_theme;
  // The scope the entry point runs in: the shell's own for the frame, the
  // page's for a page.
  reactive::Scope scope;
};

}  // namespace zuvo::desktop_ui::app
