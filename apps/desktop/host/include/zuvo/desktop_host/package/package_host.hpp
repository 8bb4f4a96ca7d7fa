#pragma once
// The host's application-wide handle for package management: the one
// maintenance coordinator that every package command and operation of the
// process serialises on, and the install-plan verifier slot. Start-up
// registers it with no verifier, so install and update stay refused until one
// is supplied; listing and removal never need it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/core/rfc3339.hpp"
#include "zuvo/desktop_host/pi/host_error.hpp"
#include "zuvo/market_domain/plan_verifier.hpp"
#include "zuvo/package_manager/maintenance_coordinator.hpp"
#include "zuvo/package_manager/pi_package_runner.hpp"

namespace zuvo::desktop_host::package {

// The cap of bytes kept per output stream of every package command.
inline constexpr std::size_t kPackageOutputCap = 262'144;

// Immutable after construction; shared by the main thread and every task.
class PackageHost {
 public:
  static constexpr std::string_view kStateName = "PackageHost";

  // The current UTC time; plan expiry and acceptance times are read from it.
  using Clock = std::function<core::UtcDateTime()>;

  // As start-up registers it: a fresh coordinator, no verifier, the system clock.
  PackageHost();
  // With a verifier (null: none) and a clock of the caller's choice.
  PackageHost(std::shared_ptr<const market_domain::install_plan::PlanVerifier> verifier,
              Clock clock);

  PackageHost(const PackageHost&) = delete;
  PackageHost& operator=(const PackageHost&) = delete;

  const package_manager::coordinator::PiMaintenanceCoordinator& coordinator() const {
    return coordinator_;
  }
  const std::shared_ptr<const market_domain::install_plan::PlanVerifier>& verifier() const {
    return verifier_;
  }
  const Clock& clock() const { return clock_; }
  core::UtcDateTime now() const { return clock_(); }

  // A runner for `executable` on this host's coordinator with the output cap;
  // an empty path is the command-not-run error.
  core::Result<package_manager::runner::PiPackageRunner, pi::HostError> runner(
      std::filesystem::path executable) const;

 private:
  package_manager::coordinator::PiMaintenanceCoordinator coordinator_;
  std::shared_ptr<const market_domain::install_plan::PlanVerifier> verifier_;
  Clock clock_;
};

}  // namespace zuvo::desktop_host::package
