/*
 * The shell-namespace alert and status line, built the same way as the parts versions and reading
 * the same state: the alert exists while host_error holds a text, and the status text is a tracked
 * read for use inside a binding.
 */
#include "components/shell/shared_pieces.hpp"

#include "components/shell/shell_texts.hpp"

namespace zuvo::desktop_ui::shell {

void host_error_alert(app::PageContext& ctx, dom::Place place) {
  dom::Ui& ui = ctx.ui;
  const auto error = ctx.state.host_error;
  ui.show(
      place, [error] { return error.get().has_value(); },
      [&ui, error](dom::Place at) {
        const dom::Node alert = ui.element(at, "div", "host-error");
        ui.attribute(alert, "role", "alert");
        // The text binding reads the error again; value_or gives an empty text if it is read after
        // the error has been cleared.
        ui.bind_text(alert, [error] { return error.get().value_or(std::string()); });
      });
}

std::string host_status_text(const app::AppState& state) {
  return host_status_line(state.bridge_mode.get(), state.pi_probe.get());
}

}  // namespace zuvo::desktop_ui::shell
