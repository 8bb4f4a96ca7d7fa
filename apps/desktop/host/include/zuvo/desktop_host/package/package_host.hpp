#pragma once
// The host's application-wide handle for package management: the one
// maintenance coordinator that every package command and operation of the
// process serialises on, and the install-plan verifier slot. Start-up
// registers it with no verifier, so install and update stay refused until one
// is supplied; listing and removal never need it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/core/rfc3339.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/market_domain/plan_verifier.hpp"
#include "zuvo/package_manager/maintenance_coordinator.hpp"
#include "zuvo/package_manager/pi_package_runner.hpp"
#include "zuvo/pi_adapter/probe.hpp"

namespace zuvo::desktop_host::package {

// The cap of bytes kept per output stream of every package command.
inline constexpr std::size_t kPackageOutputCap = 262'144;

// How long the Pi programs that package commands start may run: the version
// probe, the listing, and an install or remove. At the limit the program's
// process group is killed and the command answers a retryable error.
struct PackageLimits {
  std::chrono::milliseconds probe = pi_adapter::kProbeTimeLimit;
  package_manager::runner::CommandTimeLimits commands;
};

// Immutable after construction; shared by the main thread and every task.
class PackageHost {
 public:
  static constexpr std::string_view kStateName = "PackageHost";

  // The current UTC time; plan expiry and acceptance times are read from it.
  using Clock = std::function<core::UtcDateTime()>;

  // As start-up registers it: a fresh coordinator, no verifier, the system clock.
  PackageHost();
  // With a verifier (null: none), a clock and time limits of the caller's choice.
  PackageHost(std::shared_ptr<const market_domain::install_plan::PlanVerifier> verifier,
              Clock clock, PackageLimits limits = {});

  PackageHost(const PackageHost&) = delete;
  PackageHost& operator=(const PackageHost&) = delete;

  const package_manager::coordinator::PiMaintenanceCoordinator& coordinator() const {
    return coordinator_;
  }
  const std::shared_ptr<const market_domain::install_plan::PlanVerifier>& verifier() const {
    return verifier_;
  }
  const Clock& clock() const { return clock_; }
  const PackageLimits& limits() const { return limits_; }
  core::UtcDateTime now() const { return clock_(); }

  // A runner for `executable` on this host's coordinator with the output cap
  // and the command time limits; an empty path is the command-not-run error.
  core::Result<package_manager::runner::PiPackageRunner, HostError> runner(
      std::filesystem::path executable) const;

 private:
  package_manager::coordinator::PiMaintenanceCoordinator coordinator_;
  std::shared_ptr<const market_domain::install_plan::PlanVerifier> verifier_;
  Clock clock_;
  PackageLimits limits_;
};

}  // namespace zuvo::desktop_host::package
