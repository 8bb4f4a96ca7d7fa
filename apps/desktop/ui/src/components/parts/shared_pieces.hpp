#pragma once
// Pieces that the frame and the workspace page both place: the host's error and status, and
// Pi's runtime label.
//
//   parts::host_error_alert(ctx, place);  // div.host-error[role=alert] while host_error is set
//   ctx.ui.text(place, [&] { return parts::host_status_text(ctx.state); });
//   const auto label = parts::runtime_label(ctx.rt, ctx.state);  // also the status bar's
//   ctx.ui.text(place, [label] { return label.get(); });

#include <string>

#include "app/page_context.hpp"
#include "dom/ui.hpp"
#include "reactive/memo.hpp"

namespace zuvo::desktop_ui::parts {

void host_error_alert(app::PageContext& ctx, dom::Place place);

// Tracked read of bridge_mode and pi_probe: call it inside a binding.
std::string host_status_text(const app::AppState& state);

// The Pi runtime label, made under the current owner. Every accepted Pi item
// moves the stream guard it reads; as a memo it changes, and redraws what
// shows it, only when its text does.
reactive::Memo<std::string> runtime_label(reactive::Runtime& rt, const app::AppState& state);

}  // namespace zuvo::desktop_ui::parts
