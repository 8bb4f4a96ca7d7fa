/*
 * Holds the plan verifier, clock and limits a package host works with, and builds a package runner
 * for a given executable, turning a runner creation failure into a host error.
 */
#include "zuvo/desktop_host/package/package_host.hpp"

#include "zuvo/desktop_host/package/package_errors.hpp"

namespace zuvo::desktop_host::package {

// The default host has no verifier and reads the current UTC time as its clock, with the limits
// left at their default.
PackageHost::PackageHost() : PackageHost(nullptr, [] { return core::UtcDateTime::now(); }) {}

PackageHost::PackageHost(std::shared_ptr<const market_domain::install_plan::PlanVerifier> verifier,
                         Clock clock, PackageLimits limits)
    : verifier_(std::move(verifier)), clock_(std::move(clock)), limits_(limits) {}

core::Result<package_manager::runner::PiPackageRunner, HostError> PackageHost::runner(
    std::filesystem::path executable) const {
  // Each call creates a fresh runner that shares the host's coordinator_ and uses the fixed output
  // cap and the command limits.
  auto runner = package_manager::runner::PiPackageRunner::create(
      std::move(executable), coordinator_, kPackageOutputCap, limits_.commands);
  if (!runner.ok()) return core::err(map_package_error(runner.error()));
  return std::move(runner).value();
}

}  // namespace zuvo::desktop_host::package
