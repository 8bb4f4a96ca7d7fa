#pragma once
// Finding and probing the Pi executable that a package command will run. Each
// command does this afresh.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/pi/host_error.hpp"

namespace zuvo::desktop_host::package {

struct ResolvedInstallation {
  // Canonical path of the probed executable.
  std::filesystem::path executable;
  // The trimmed version text, passed on unchanged ("piVersion", compatibility).
  std::string version;
};

// No path: search PATH, failing with "Pi not found". A path, found or not, is
// handed to the version probe (5-second limit), whose every failure is
// "version unverified".
boost::asio::awaitable<core::Result<ResolvedInstallation, pi::HostError>> resolve_installation(
    std::optional<std::string> executable);

}  // namespace zuvo::desktop_host::package
