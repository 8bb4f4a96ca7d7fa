#pragma once
// Runs Pi's package sub-commands ("list", "install", "remove") as short-lived
// children, one command per child, and reads what they print. A child runs in
// the profile's working directory with PI_SKIP_VERSION_CHECK=1 and, for a
// profile with its own agent directory, PI_CODING_AGENT_DIR; standard input
// is the null device. Both output streams are read while the child runs, so a
// child that prints much never blocks; at most `max_output_bytes` of each are
// kept and the rest only counted. Every command has a time limit (see
// CommandTimeLimits): a `pi` that has not ended by then has its process group
// killed and reaped, and the run fails with TimedOut, never with an outcome.
// The child is killed when the run is abandoned.
//
// Nothing here takes a profile's lock except `list`: the `_locked` calls and
// `mutate_and_reconcile` expect their caller to hold it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/package_manager/canonical_source.hpp"
#include "zuvo/package_manager/command_invocation.hpp"
#include "zuvo/package_manager/command_outcome.hpp"
#include "zuvo/package_manager/maintenance_coordinator.hpp"
#include "zuvo/package_manager/package_manager_error.hpp"
#include "zuvo/package_manager/package_scope.hpp"
#include "zuvo/package_manager/package_snapshot.hpp"
#include "zuvo/package_manager/pi_profile.hpp"
#include "zuvo/package_manager/reconcile.hpp"

namespace zuvo::package_manager::runner {

// How long each kind of package command may run. A listing is quick; an
// install may download and build, so changes get far longer.
struct CommandTimeLimits {
  std::chrono::milliseconds list = std::chrono::seconds(60);
  std::chrono::milliseconds change = std::chrono::minutes(10);
};

// Holds no state between calls; copies are independent and cheap.
// Thread: any; several tasks may use one runner at once.
class PiPackageRunner {
 public:
  // Refuses an empty executable with EmptyExecutable.
  static core::Result<PiPackageRunner, PackageManagerError> create(
      std::filesystem::path executable, coordinator::PiMaintenanceCoordinator coordinator,
      std::size_t max_output_bytes, CommandTimeLimits limits = {});

  const std::filesystem::path& executable() const { return executable_; }
  std::size_t max_output_bytes() const { return max_output_bytes_; }
  // The coordinator whose locks this runner's callers take.
  const coordinator::PiMaintenanceCoordinator& maintenance_coordinator() const {
    return coordinator_;
  }

  // "list", then "--approve" or "--no-approve"; the listing's time limit.
  CommandInvocation list_invocation(const plan::PiProfile& profile) const;
  // The verb, the source, "-l" for a project-scope change, then the approval
  // option; the time limit of a change.
  CommandInvocation mutation_invocation(const plan::PiProfile& profile, std::string_view verb,
                                        const plan::CanonicalSource& source,
                                        bool project_scope) const;

  // Starts the child and waits until it has exited and both its streams have
  // ended, for at most the invocation's time limit. A command that ran and
  // failed is an outcome with `success` false, not an error.
  boost::asio::awaitable<core::Result<CommandOutcome, PackageManagerError>> execute(
      CommandInvocation invocation) const;

  // Runs `pi list`: not `success` gives SnapshotError Failed, a truncated
  // standard output Truncated, otherwise the parse of what was kept. Standard
  // error is never read as anything.
  boost::asio::awaitable<core::Result<PackageListOutcome, PackageManagerError>> list_locked(
      plan::PiProfile profile) const;

  // As list_locked; an unusable listing becomes PackageManagerError::Snapshot.
  boost::asio::awaitable<core::Result<snapshot::PackageSnapshot, PackageManagerError>>
  authoritative_snapshot_locked(plan::PiProfile profile) const;

  // Takes the profile's lock, runs list_locked and releases the lock as soon
  // as the listing has finished.
  boost::asio::awaitable<core::Result<PackageListOutcome, PackageManagerError>> list(
      plan::PiProfile profile) const;

  // Runs `verb` for `source` in `scope`, lists the profile again and compares
  // the listing with what the change should have given (see ReconcileVerdict).
  // Never fails as a whole: every failure is kept inside the outcome.
  boost::asio::awaitable<MaintenanceOutcome> mutate_and_reconcile(ExpectedChange change,
                                                                  plan::PiProfile profile,
                                                                  std::string verb,
                                                                  plan::CanonicalSource source,
                                                                  snapshot::PackageSnapshot before,
                                                                  plan::PackageScope scope) const;

  // Exact passes; Absent is SourceAbsent, Conflict is SourceConflict.
  static core::Result<void, PackageManagerError> require_exact_source(
      const snapshot::PackageSnapshot& snapshot, const plan::CanonicalSource& source,
      plan::PackageScope scope);

 private:
  PiPackageRunner(std::filesystem::path executable,
                  coordinator::PiMaintenanceCoordinator coordinator, std::size_t max_output_bytes,
                  CommandTimeLimits limits)
      : executable_(std::move(executable)),
        coordinator_(std::move(coordinator)),
        max_output_bytes_(max_output_bytes),
        limits_(limits) {}

  std::filesystem::path executable_;
  coordinator::PiMaintenanceCoordinator coordinator_;
  std::size_t max_output_bytes_;
  CommandTimeLimits limits_;
};

}  // namespace zuvo::package_manager::runner
