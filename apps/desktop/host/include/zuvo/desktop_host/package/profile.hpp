#pragma once
// Turning the page's profile selector into a checked Pi profile.

#include <filesystem>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/package/package_requests.hpp"
#include "zuvo/package_manager/pi_profile.hpp"

namespace zuvo::desktop_host::package {

// The canonical form of an existing directory (links followed), found on the
// blocking pool; anything else is the rejected-plan error.
boost::asio::awaitable<core::Result<std::filesystem::path, HostError>> canonical_directory(
    std::filesystem::path path);

// An isolated selector's profile directory is checked before its working
// directory, and the first failure ends the check. "project_trusted" false
// makes the profile's commands run with "--no-approve".
boost::asio::awaitable<core::Result<package_manager::plan::PiProfile, HostError>> build_profile(
    PackageProfileRequest request);

}  // namespace zuvo::desktop_host::package
