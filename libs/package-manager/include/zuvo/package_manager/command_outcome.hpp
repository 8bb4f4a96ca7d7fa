#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zuvo/package_manager/command_invocation.hpp"

namespace zuvo::package_manager::runner {

// What was kept of one output stream of a package command.
struct CapturedOutput {
  // The first bytes of the stream, at most the runner's cap.
  std::string bytes;
  // Every byte read, saturating at the largest value.
  std::uint64_t total_bytes = 0;
  // More was read than kept.
  bool truncated = false;

  friend bool operator==(const CapturedOutput&, const CapturedOutput&) = default;
};

// A package command that ran to its end, successfully or not.
struct CommandOutcome {
  CommandInvocation invocation;
  CapturedOutput stdout_output;
  CapturedOutput stderr_output;
  // Present when the child ended by exiting (0 to 255); absent after a signal.
  std::optional<int> exit_code;
  // Exited with code 0. A child ended by a signal never succeeded.
  bool success = false;
};

}  // namespace zuvo::package_manager::runner
