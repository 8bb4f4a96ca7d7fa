#pragma once
// How the child that runs Pi in RPC mode is started.

#include "zuvo/pi_adapter/launch_config.hpp"
#include "zuvo/runtime/child.hpp"

namespace zuvo::pi_adapter {

// The start of Pi for `config`, whose executable, workspace and profile
// directory must already be canonical: "--mode" "rpc" and the startup options,
// the workspace as working directory, the host's environment plus
// PI_CODING_AGENT_DIR when a profile directory is given, all three streams piped.
runtime::ChildOptions rpc_child_options(const PiLaunchConfig& config);

}  // namespace zuvo::pi_adapter
