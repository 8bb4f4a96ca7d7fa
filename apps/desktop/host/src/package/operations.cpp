/*
 * Runs package install, update and remove once their requests have been prepared. Each operation
 * fills a Steps value and goes through run_operation. While holding the profile's maintenance
 * lock, run_operation checks the plan, takes a snapshot, applies the source rule and mutates; it
 * maps the outcome only after releasing the lock. start_operation hands the page an accepted
 * record straight away and spawns operation_task, which sends two channel events: Running with
 * sequence 1, then Succeeded or Failed with sequence 2.
 */
#include "zuvo/desktop_host/package/operations.hpp"

#include <functional>

#include "zuvo/core/uuid.hpp"
#include "zuvo/desktop_host/command.hpp"
#include "zuvo/desktop_host/package/package_errors.hpp"
#include "zuvo/runtime/runtime.hpp"

namespace zuvo::desktop_host::package {

namespace {

using core::err;
using package_manager::runner::ExpectedChange;
using package_manager::runner::MaintenanceOutcome;
using package_manager::runner::PackageManagerError;
using package_manager::runner::PiPackageRunner;
using package_manager::runner::ReconcileOutcome;
using package_manager::runner::ReconcileVerdict;
using package_manager::snapshot::ManagedSourceState;
using package_manager::snapshot::PackageSnapshot;
namespace plan = package_manager::plan;

using Check = core::Result<void, PackageManagerError>;

// What distinguishes install, update and remove inside the one course they share.
struct Steps {
  PiPackageRunner runner;
  plan::PiProfile profile;
  std::string version;
  // Run once the lock is held.
  std::function<Check()> check_plan;
  // Checked against the snapshot taken under the lock; an error here ends the operation before
  // mutate_and_reconcile is called.
  std::function<Check(const PackageSnapshot&)> source_rule;
  std::string verb;
  plan::CanonicalSource source;
  plan::PackageScope scope;
  ExpectedChange change;
};

// The plan check runs only after the lock is acquired, so expiry is judged when the change is
// about to happen. The source rule sees the snapshot taken while the lock is held. The first
// failing step decides the error.
boost::asio::awaitable<OperationResult> run_operation(Steps steps) {
  core::Result<MaintenanceOutcome, PackageManagerError> worked =
      err(PackageManagerError::EmptyExecutable{});
  {
    auto guard = co_await steps.runner.maintenance_coordinator().acquire(steps.profile.id());
    if (auto checked = steps.check_plan(); !checked.ok()) {
      worked = err(std::move(checked).error());
    } else if (auto before = co_await steps.runner.authoritative_snapshot_locked(steps.profile);
               !before.ok()) {
      worked = err(std::move(before).error());
    } else if (auto rule = steps.source_rule(*before); !rule.ok()) {
      worked = err(std::move(rule).error());
    } else {
      worked = co_await steps.runner.mutate_and_reconcile(
          std::move(steps.change), steps.profile, std::move(steps.verb), std::move(steps.source),
          std::move(before).value(), steps.scope);
    }
  }  // the lock is released before the result is mapped and reported
  if (!worked.ok()) co_return err(map_package_error(worked.error()));
  co_return verified_mutation(steps.profile.id(), std::move(steps.version),
                              std::move(worked).value());
}

// Wraps a plan validation failure as PackageManagerError::Plan, which map_package_error later
// turns into rejected_plan.
Check plan_error(core::Result<void, plan::PlanValidationError> checked) {
  if (!checked.ok()) return err(PackageManagerError::Plan{std::move(checked).error()});
  return {};
}

// Sequence 2 marks the terminal event. For kind package.install and stage Succeeded, message_code
// is package.install, then a dot, then the stage's wire name.
PackageOperationEvent event(const std::string& id, std::string_view kind, std::uint64_t sequence,
                            OperationStage stage) {
  PackageOperationEvent e;
  e.operation_id = id;
  e.sequence = sequence;
  e.stage = stage;
  e.message_code = std::string(kind) + "." + std::string(wire_name(stage));
  e.terminal = sequence == 2;
  return e;
}

// A lost event is no reason to stop: the operation must finish whatever the page does.
void send(const std::shared_ptr<ChannelSink>& channel, const PackageOperationEvent& e) {
  // An event that cannot be written as JSON, or that has no channel, is dropped. A send that
  // throws is swallowed below.
  auto text = write_json(e);
  if (!text.ok() || channel == nullptr) return;
  try {
    (void)channel->send(std::move(text).value());
  } catch (...) {
  }
}

// The operation awaitable does not start until it is awaited here, after the Running event has
// gone out. An exception from it becomes the internal error, so it still ends in a Failed event
// instead of escaping the task.
boost::asio::awaitable<void> operation_task(std::string id, std::string kind,
                                            std::shared_ptr<ChannelSink> channel,
                                            boost::asio::awaitable<OperationResult> operation) {
  send(channel, event(id, kind, 1, OperationStage::Running));
  std::optional<OperationResult> result;
  try {
    result.emplace(co_await std::move(operation));
  } catch (...) {
    result.emplace(err(internal_failure_error()));
  }
  if (result->ok()) {
    PackageOperationEvent done = event(id, kind, 2, OperationStage::Succeeded);
    done.snapshot = std::move(*result).value();
    send(channel, done);
  } else {
    PackageOperationEvent done = event(id, kind, 2, OperationStage::Failed);
    done.error = std::move(*result).error();
    send(channel, done);
  }
}

}  // namespace

// There are two tiers of failure. If the mutation did not run or did not report success, the
// result is command_failed. If the mutation succeeded but the reconcile is not Reconciled with a
// Confirmed verdict and a readable listing snapshot, the result is state_unverified. Only a
// confirmed listing becomes the response.
OperationResult verified_mutation(std::string profile_id, std::string version,
                                  MaintenanceOutcome outcome) {
  if (!outcome.mutation.ok() || !outcome.mutation->success) return err(command_failed());
  const auto* reconciled = std::get_if<ReconcileOutcome::Reconciled>(&outcome.reconcile.value);
  if (reconciled == nullptr || reconciled->verdict != ReconcileVerdict::Confirmed ||
      !reconciled->listing.snapshot.ok()) {
    return err(state_unverified());
  }
  return snapshot_response(std::move(profile_id), std::move(version),
                           *reconciled->listing.snapshot);
}

boost::asio::awaitable<OperationResult> execute(PreparedInstall prepared) {
  // The plan moves into a shared const pointer so that both closures can hold it after prepared is
  // taken apart. The source and scope fields below are read from it.
  auto shared_plan = std::make_shared<const plan::InstallPlan>(std::move(prepared.plan));
  const std::string profile_id = prepared.profile.id();
  Steps steps{
      std::move(prepared.runner),
      std::move(prepared.profile),
      std::move(prepared.version),
      [shared_plan, profile_id, clock = std::move(prepared.clock)] {
        // clock() is called only when this closure runs under the lock, not when Steps is built.
        return plan_error(shared_plan->validate_for(profile_id, clock()));
      },
      [shared_plan](const PackageSnapshot& before) -> Check {
        // An exact source is installed again; another source of the package is not touched.
        auto state = before.managed_source_state(shared_plan->source(), shared_plan->scope());
        if (state.kind != ManagedSourceState::Conflict) return {};
        return err(PackageManagerError::SourceConflict{shared_plan->source().text(),
                                                       std::move(state.sources)});
      },
      "install",
      shared_plan->source(),
      shared_plan->scope(),
      ExpectedChange::install(),
  };
  co_return co_await run_operation(std::move(steps));
}

boost::asio::awaitable<OperationResult> execute(PreparedUpdate prepared) {
  auto shared_plan = std::make_shared<const plan::UpdatePlan>(std::move(prepared.plan));
  const std::string profile_id = prepared.profile.id();
  Steps steps{
      std::move(prepared.runner),
      std::move(prepared.profile),
      std::move(prepared.version),
      [shared_plan, profile_id, clock = std::move(prepared.clock)] {
        return plan_error(shared_plan->validate_for(profile_id, clock()));
      },
      [shared_plan](const PackageSnapshot& before) {
        // Update requires the previous source to be present exactly in this scope, and expects the
        // plan's source to replace it. The runner is given the install verb.
        return PiPackageRunner::require_exact_source(before, shared_plan->previous_source(),
                                                     shared_plan->scope());
      },
      "install",
      shared_plan->source(),
      shared_plan->scope(),
      ExpectedChange::replace(shared_plan->previous_source().text()),
  };
  co_return co_await run_operation(std::move(steps));
}

boost::asio::awaitable<OperationResult> execute(PreparedRemove prepared) {
  auto shared_plan = std::make_shared<const plan::ConfirmedRemovePlan>(std::move(prepared.plan));
  const std::string profile_id = prepared.profile.id();
  Steps steps{
      std::move(prepared.runner),
      std::move(prepared.profile),
      std::move(prepared.version),
      [shared_plan, profile_id]() -> Check {
        // Removals do not expire; only the profile must be the plan's.
        if (shared_plan->profile_id() == profile_id) return {};
        // A mismatch carries both the plan's profile id and the current one.
        return err(PackageManagerError::Plan{
            plan::PlanValidationError::ProfileMismatch{shared_plan->profile_id(), profile_id}});
      },
      [shared_plan](const PackageSnapshot& before) {
        return PiPackageRunner::require_exact_source(before, shared_plan->source(),
                                                     shared_plan->scope());
      },
      "remove",
      shared_plan->source(),
      shared_plan->scope(),
      ExpectedChange::remove(),
  };
  co_return co_await run_operation(std::move(steps));
}

OperationAccepted start_operation(std::string_view kind, std::shared_ptr<ChannelSink> channel,
                                  boost::asio::awaitable<OperationResult> operation,
                                  core::UtcDateTime accepted_at) {
  // The id is op_ followed by a UUIDv7, and the stage is Queued. The record returns as soon as the
  // task is spawned, without waiting for it to run.
  OperationAccepted accepted{"op_" + core::new_uuid_v7(), accepted_at, OperationStage::Queued};
  // Named values only: g++ 12 destroys a temporary passed straight to a coroutine twice.
  std::string id = accepted.operation_id;
  std::string kind_text(kind);
  runtime::spawn_detached(operation_task(std::move(id), std::move(kind_text), std::move(channel),
                                         std::move(operation)));
  return accepted;
}

}  // namespace zuvo::desktop_host::package
