#pragma once
// The start routine's bridge-mode decision and the desktop bootstrap.

#include "app/app_state.hpp"
#include "host/host_port.hpp"
#include "reactive/scope.hpp"

namespace zuvo::desktop_ui::app {

// Asks the port once whether the shell's bridge exists and sets bridge_mode,
// host, pi_probe and host_error; in desktop mode starts the bootstrap.
void decide_bridge_mode(AppState& state, host::HostPort& port, reactive::AliveToken token);

// app_bootstrap, then pi_probe (also after a failed app_bootstrap); nothing
// is retried and nothing else is sent.
void run_bootstrap(AppState& state, host::HostPort& port, reactive::AliveToken token);

}  // namespace zuvo::desktop_ui::app
