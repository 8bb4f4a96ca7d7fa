#pragma once
// Asking a Pi executable for its version.

#include <chrono>
#include <filesystem>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/pi_adapter/adapter_error.hpp"

namespace zuvo::pi_adapter {

// The time limit every caller gives the version probe.
inline constexpr std::chrono::seconds kProbeTimeLimit{5};
// Byte cap of each of the probe's two output streams after redaction.
inline constexpr std::size_t kProbeOutputLimit = 4096;

struct PiProbeOutcome {
  // Canonical path of the probed executable.
  std::filesystem::path executable;
  // The redacted standard output, trimmed of white space.
  std::string version;

  friend bool operator==(const PiProbeOutcome&, const PiProbeOutcome&) = default;
};

// Runs `executable --version` with the null device as input and both output
// streams redacted and capped as they arrive, so a child that prints without
// end cannot grow the host's memory. The child never outlives the call: it is
// killed at the time limit and when the calling task is cancelled.
// Must run on the task runtime.
boost::asio::awaitable<core::Result<PiProbeOutcome, AdapterError>> probe_version(
    std::filesystem::path executable, std::chrono::steady_clock::duration limit);

}  // namespace zuvo::pi_adapter
