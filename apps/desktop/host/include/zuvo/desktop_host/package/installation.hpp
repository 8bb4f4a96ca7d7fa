#pragma once
// Finding and probing the Pi executable that a package command will run. Each
// command does this afresh.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"

namespace zuvo::desktop_host::package {

struct ResolvedInstallation {
  // Canonical path of the probed executable.
  std::filesystem::path executable;
  // The trimmed version text, passed on unchanged ("piVersion", compatibility).
  std::string version;
};

// No path: search PATH, failing with "Pi not found". A path, found or not, is
// handed to the version probe, whose every failure, a probe still running at
// `probe_limit` included (it is killed then), is "version unverified".
boost::asio::awaitable<core::Result<ResolvedInstallation, HostError>> resolve_installation(
    std::optional<std::string> executable, std::chrono::milliseconds probe_limit);

}  // namespace zuvo::desktop_host::package
