/*
 * Places the host's error alert and status line, and derives Pi's runtime label from app state.
 * The alert's condition and text and the label's memo hold signal handles copied by value into
 * their closures, so they keep working after this call returns. host_status_text does tracked
 * reads and must be called inside a binding.
 */
#include "components/parts/shared_pieces.hpp"

#include "components/parts/status_texts.hpp"

namespace zuvo::desktop_ui::parts {

void host_error_alert(app::PageContext& ctx, dom::Place place) {
  dom::Ui& ui = ctx.ui;
  // The handle is copied into both closures; the alert node exists only while host_error has a
  // value and goes when it is cleared.
  const auto error = ctx.state.host_error;
  ui.show(
      place, [error] { return error.get().has_value(); },
      [&ui, error](dom::Place at) {
        const dom::Node alert = ui.element(at, "div", "host-error");
        ui.attribute(alert, "role", "alert");
        ui.bind_text(alert, [error] { return error.get().value_or(std::string()); });
      });
}

std::string host_status_text(const app::AppState& state) {
  return host_status_line(state.bridge_mode.get(), state.pi_probe.get());
}

reactive::Memo<std::string> runtime_label(reactive::Runtime& rt, const app::AppState& state) {
  const auto run = state.run_state;
  const auto guard = state.stream_guard;
  const auto host = state.host;
  return rt.memo([run, guard, host] {
    const app::HostState now = host.get();
    const auto* ready = now.get_if<app::HostState::Ready>();
    // Any host state other than Ready counts as not connected, as does a Ready snapshot whose
    // status is anything but exactly "connected".
    const bool connected = ready != nullptr && ready->snapshot.pi_status == "connected";
    return runtime_label(run.get(), guard.get().blocked_reason, connected);
  });
}

}  // namespace zuvo::desktop_ui::parts
