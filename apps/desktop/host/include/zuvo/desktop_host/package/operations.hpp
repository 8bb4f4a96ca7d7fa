#pragma once
// Background package operations. A command checks everything it can without
// touching the profile, then start_operation answers at once and a detached
// task does the work and reports on the page's channel with exactly two
// events:
// - sequence 1, stage "running", sent before the profile's lock is requested;
// - sequence 2, "succeeded" with the new listing or "failed" with the error,
//   sent after the lock has been released.
// A channel that can no longer be written loses the events; the operation
// still runs to its end. Nothing records or cancels an operation, but every Pi
// command in it has a time limit, so it always ends and frees its profile.

#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/core/rfc3339.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/invocation.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/desktop_host/package/package_replies.hpp"
#include "zuvo/package_manager/pi_package_runner.hpp"
#include "zuvo/package_manager/pi_profile.hpp"
#include "zuvo/package_manager/plans.hpp"
#include "zuvo/package_manager/reconcile.hpp"

namespace zuvo::desktop_host::package {

using OperationResult = core::Result<PackageReconcileResponse, HostError>;

struct PreparedInstall {
  package_manager::runner::PiPackageRunner runner;
  package_manager::plan::PiProfile profile;
  package_manager::plan::InstallPlan plan;
  std::string version;
  // Read once the lock is held, since the plan may expire while it waits.
  PackageHost::Clock clock;
};

struct PreparedUpdate {
  package_manager::runner::PiPackageRunner runner;
  package_manager::plan::PiProfile profile;
  package_manager::plan::UpdatePlan plan;
  std::string version;
  PackageHost::Clock clock;
};

struct PreparedRemove {
  package_manager::runner::PiPackageRunner runner;
  package_manager::plan::PiProfile profile;
  package_manager::plan::ConfirmedRemovePlan plan;
  std::string version;
};

// Each holds the profile's lock from the plan check through the listing
// before, the command and the listing after, and releases it before mapping
// the result.
boost::asio::awaitable<OperationResult> execute(PreparedInstall prepared);
boost::asio::awaitable<OperationResult> execute(PreparedUpdate prepared);
boost::asio::awaitable<OperationResult> execute(PreparedRemove prepared);

// Success only when the command ran and exited with 0 and the listing after it
// confirmed the expected change: a command that did not succeed is the
// command-failed error, anything else the reconcile-required error.
OperationResult verified_mutation(std::string profile_id, std::string version,
                                  package_manager::runner::MaintenanceOutcome outcome);

// Spawns the operation task (owning the id, `kind`, the channel and
// `operation`) before it returns, so the first event may reach the page before
// the command's answer. `kind` is "package.install", "package.update" or
// "package.remove".
OperationAccepted start_operation(std::string_view kind, std::shared_ptr<ChannelSink> channel,
                                  boost::asio::awaitable<OperationResult> operation,
                                  core::UtcDateTime accepted_at);

}  // namespace zuvo::desktop_host::package
