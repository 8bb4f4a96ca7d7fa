#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::package_manager::runner {

// One `pi` package sub-command exactly as it is started: the program with its
// arguments in order, the directory it runs in, the agent directory handed
// to it in PI_CODING_AGENT_DIR (none: the variable stays as inherited), and
// how long it may run before its process group is killed.
struct CommandInvocation {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path working_directory;
  std::optional<std::filesystem::path> config_directory;
  std::chrono::milliseconds time_limit;

  friend bool operator==(const CommandInvocation&, const CommandInvocation&) = default;
};

}  // namespace zuvo::package_manager::runner
