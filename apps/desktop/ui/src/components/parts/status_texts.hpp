#pragma once
// The rules that word the host's and Pi's status, shown by the frame and by the workspace page.

#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "app/pi_run_state.hpp"

namespace zuvo::desktop_ui::parts {

// Header chip for Pi, e.g. "Pi 0.9.1 已探测".
std::string pi_chip_text(app::BridgeMode mode, const app::PiProbeState& probe);
// "status-chip status-ok" once probed, "status-chip status-pending" otherwise.
std::string pi_chip_class(const app::PiProbeState& probe);
// Footer's first span.
std::string pi_version_text(const app::PiProbeState& probe);
// The host status line the workspace page shows.
std::string host_status_line(app::BridgeMode mode, const app::PiProbeState& probe);

// The runtime label shown beside the stream and in the status bar. A blocked
// stream shows its reason first; `host_reports_pi_connected` is true while the
// host is Ready and its snapshot's "piStatus" is exactly "connected".
std::string runtime_label(const app::PiRunState& run,
                          const std::optional<std::string>& blocked_reason,
                          bool host_reports_pi_connected);

}  // namespace zuvo::desktop_ui::parts
