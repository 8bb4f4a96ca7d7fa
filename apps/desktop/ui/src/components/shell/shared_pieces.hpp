#pragma once
// Two pieces of the shell that the workspace page places on its own surface.
//
//   shell::host_error_alert(ctx, place);   // div.host-error[role=alert] while host_error holds a text
//   ctx.ui.text(place, [&] { return shell::host_status_text(ctx.state); });

#include <string>

#include "app/page_context.hpp"
#include "dom/ui.hpp"

namespace zuvo::desktop_ui::shell {

void host_error_alert(app::PageContext& ctx, dom::Place place);

// Tracked read of bridge_mode and pi_probe: call it inside a binding.
std::string host_status_text(const app::AppState& state);

}  // namespace zuvo::desktop_ui::shell
