/*
 * Checks a launch configuration's counts and builds Pi's startup arguments. Only the event
 * capacity, frame size and malformed-frame limit are checked, each against zero, and the first
 * zero is reported. The arguments come in a fixed order, each flag followed by its value as a
 * separate element.
 */
#include "zuvo/pi_adapter/launch_config.hpp"

namespace zuvo::pi_adapter {

core::Result<void, AdapterError> validate_config(const PiLaunchConfig& config) {
  if (config.event_capacity == 0) {
    return core::err(AdapterError::InvalidConfig{"event_capacity must be greater than zero"});
  }
  if (config.max_frame_size == 0) {
    return core::err(AdapterError::InvalidConfig{"max_frame_size must be greater than zero"});
  }
  if (config.malformed_frame_limit == 0) {
    return core::err(
        AdapterError::InvalidConfig{"malformed_frame_limit must be greater than zero"});
  }
  return {};
}

std::vector<std::string> startup_argv(const PiStartupOptions& options) {
  std::vector<std::string> argv;
  if (options.provider) {
    argv.push_back("--provider");
    argv.push_back(*options.provider);
  }
  if (options.model) {
    argv.push_back("--model");
    argv.push_back(*options.model);
  }
  if (options.name) {
    argv.push_back("--name");
    argv.push_back(*options.name);
  }
  // An absent session adds nothing, NoSession adds "--no-session", and a Directory adds its path.
  if (options.session) {
    if (const auto* dir = std::get_if<PiSessionMode::Directory>(&options.session->value)) {
      argv.push_back("--session-dir");
      argv.push_back(dir->path.string());
    } else {
      argv.push_back("--no-session");
    }
  }
  // One approval flag always ends the list: provider "p" with no_approve set gives "--provider",
  // "p", "--no-approve".
  argv.push_back(options.no_approve ? "--no-approve" : "--approve");
  return argv;
}

}  // namespace zuvo::pi_adapter
