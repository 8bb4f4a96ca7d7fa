/*
 * Builds Pi's spawn options: the arguments "--mode rpc" followed by the startup arguments, the
 * workspace as working directory, and all three streams piped. PI_CODING_AGENT_DIR is set only
 * when a profile directory is configured.
 */
#include "zuvo/pi_adapter/rpc_launch.hpp"

namespace zuvo::pi_adapter {

runtime::ChildOptions rpc_child_options(const PiLaunchConfig& config) {
  runtime::ChildOptions options;
  options.program = config.executable;
  options.args = {"--mode", "rpc"};
  for (std::string& arg : startup_argv(config.startup)) options.args.push_back(std::move(arg));
  options.working_directory = config.workspace;
  if (config.profile_dir)
    options.env.emplace_back("PI_CODING_AGENT_DIR", config.profile_dir->string());
  options.stdin_mode = runtime::Stdio::Piped;
  options.stdout_mode = runtime::Stdio::Piped;
  options.stderr_mode = runtime::Stdio::Piped;
  return options;
}

}  // namespace zuvo::pi_adapter
