/*
 * Creates every shared signal from the one runtime with its starting value: no probe yet, host not
 * started, no error, undecided bridge, no project, Pi stopped, zero tokens and ids, a fresh stream
 * guard and no entries.
 */
#include "app/app_state.hpp"

namespace zuvo::desktop_ui::app {

AppState::AppState(reactive::Runtime& rt)
    : pi_probe(rt.signal(PiProbeState{})),
      host(rt.signal(HostState{})),
      host_error(rt.signal(std::optional<std::string>())),
      bridge_mode(rt.signal(BridgeMode::Undecided)),
      project(rt.signal(std::optional<host::ProjectDto>())),
      run_state(rt.signal(PiRunState{})),
      last_start_token(rt.signal(std::uint64_t{0})),
      stream_guard(rt.signal(StreamGuard{})),
      last_entry_id(rt.signal(std::uint64_t{0})),
      entries(rt.signal(std::vector<StreamEntry>{})) {}

}  // namespace zuvo::desktop_ui::app
