/*
 * Chooses browser preview or desktop mode from whether the port reports a shell, and in desktop
 * mode talks to the host. It sends app_bootstrap, then pi_probe from inside the bootstrap reply's
 * callback, so the probe goes out only after that reply arrives, whatever its outcome. Each reply
 * writes its own AppState signal. A failure also writes host_error, so a failed probe replaces a
 * bootstrap error's text.
 */
#include "app/bootstrap.hpp"

#include <nlohmann/json.hpp>

#include "host/invoke.hpp"

namespace zuvo::desktop_ui::app {

void decide_bridge_mode(AppState& state, host::HostPort& port, reactive::AliveToken token) {
  const bool desktop = port.has_shell();
  // Clears any earlier message before the new decision.
  state.host_error.set(std::nullopt);
  if (!desktop) {
    // Preview mode sends no command; host and probe go straight to Preview.
    state.bridge_mode.set(BridgeMode::BrowserPreview);
    state.host.set(HostState{HostState::Preview{}});
    state.pi_probe.set(PiProbeState{PiProbeState::Preview{}});
    return;
  }
  state.bridge_mode.set(BridgeMode::Desktop);
  // Loading and Probing are set before anything is sent, so the view shows progress until the
  // replies arrive.
  state.host.set(HostState{HostState::Loading{}});
  state.pi_probe.set(PiProbeState{PiProbeState::Probing{}});
  run_bootstrap(state, port, token);
}

void run_bootstrap(AppState& state, host::HostPort& port, reactive::AliveToken token) {
  // AppState lives as long as the page, and so does the token's scope.
  AppState* s = &state;
  host::HostPort* p = &port;
  host::invoke_command<host::HostSnapshot>(
      port, token, "app_bootstrap", std::nullopt,
      [s, p, token](host::Reply<host::HostSnapshot> reply) {
        if (reply) {
          s->host.set(HostState{HostState::Ready{std::move(reply).value()}});
        } else {
          s->host.set(HostState{HostState::Failed{}});
          s->host_error.set(reply.error());
        }
        // The host searches for Pi itself when no executable is named.
        host::invoke_command<host::PiProbeResponse>(
            *p, token, "pi_probe", nlohmann::json{{"executable", nullptr}},
            [s](host::Reply<host::PiProbeResponse> probe) {
              if (probe) {
                s->pi_probe.set(PiProbeState{PiProbeState::Probed{std::move(probe).value()}});
              } else {
                s->pi_probe.set(PiProbeState{PiProbeState::Failed{probe.error()}});
                s->host_error.set(probe.error());
              }
            });
      });
}

}  // namespace zuvo::desktop_ui::app
