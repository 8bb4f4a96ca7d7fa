/*
 * Runs the pi executable for one profile and turns its output into snapshots and reconciliation
 * verdicts. run_child spawns the command with piped output, reads both streams up to a byte cap
 * under one deadline, and then waits for the exit. list, list_locked and
 * authoritative_snapshot_locked parse a "list" run into a PackageSnapshot. mutate_and_reconcile
 * runs a change command, computes the listing it ought to produce with expected_projection, lists
 * again and judges the difference. Only list takes the coordinator's per-profile lock; the _locked
 * methods and mutate_and_reconcile take none themselves.
 */
#include "zuvo/package_manager/pi_package_runner.hpp"

#include <algorithm>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/child_output.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/runtime/timer.hpp"

namespace zuvo::package_manager::runner {

namespace {

using core::err;
using core::Result;
using snapshot::PackageSnapshot;
using snapshot::SnapshotError;
using ReadResult = Result<runtime::CapturedOutput, std::error_code>;

// The profile's no_approve flag picks which of these two flags every list and mutation command
// receives.
std::string_view approval_option(const plan::PiProfile& profile) {
  return profile.no_approve() ? "--no-approve" : "--approve";
}

CapturedOutput to_captured(runtime::CapturedOutput read) {
  return CapturedOutput{std::move(read.bytes), read.total_bytes, read.truncated};
}

using ReadTask = runtime::Task<ReadResult>;

// Cancels a reader task that is still running when the run is abandoned; the
// child is killed by its own handle, so the reader then sees its stream end.
struct CancelUnfinished {
  ReadTask task;
  // Only a valid task that has not finished is cancelled, so a reader that was already joined or
  // stopped is left as it is.
  ~CancelUnfinished() {
    if (task.valid() && !task.is_finished()) task.cancel();
  }
};

Result<CapturedOutput, PackageManagerError> reader_result(runtime::JoinResult<ReadResult> joined,
                                                          std::string stream) {
  // Failure has two layers. A failed join becomes ReaderTask, and a failed read inside a completed
  // join becomes Read. The stream name labels either one.
  if (!joined.ok()) {
    return err(PackageManagerError::ReaderTask{std::move(stream), joined.error().message});
  }
  if (!joined->ok()) return err(PackageManagerError::Read{std::move(stream), joined->error()});
  return to_captured(std::move(*joined).value());
}

runtime::Branch<runtime::DeadlineSource> deadline_branch(
    std::optional<runtime::TimePoint> deadline) {
  // Without a deadline the branch is disabled, and TimePoint::max() only fills the source's
  // argument.
  return runtime::branch(deadline.has_value(),
                         runtime::deadline_source(deadline.value_or(runtime::TimePoint::max())));
}

// Kills the child's process group, waits until the child has been reaped and
// stops both readers, so nothing of the command is left when the run answers.
boost::asio::awaitable<void> stop(runtime::Child child, ReadTask stdout_reader,
                                  ReadTask stderr_reader) {
  (void)child.kill();
  (void)co_await child.wait();
  // The readers are cancelled only after the wait, and both are then joined, so each task has
  // ended when stop returns. Errors from kill, wait and join are all discarded.
  stdout_reader.cancel();
  stderr_reader.cancel();
  (void)co_await stdout_reader.join();
  (void)co_await stderr_reader.join();
}

boost::asio::awaitable<Result<CommandOutcome, PackageManagerError>> run_child(
    CommandInvocation invocation, std::size_t cap) {
  runtime::ChildOptions options;
  options.program = invocation.program;
  options.args = invocation.args;
  options.working_directory = invocation.working_directory;
  // Every run sets PI_SKIP_VERSION_CHECK=1. PI_CODING_AGENT_DIR is added only when the profile has
  // a config directory, so a shared profile leaves it unset.
  options.env.emplace_back("PI_SKIP_VERSION_CHECK", "1");
  if (invocation.config_directory) {
    options.env.emplace_back("PI_CODING_AGENT_DIR", invocation.config_directory->string());
  }
  // With stdin set to null, any read from stdin sees end of input. Both outputs are piped so they
  // can be captured.
  options.stdin_mode = runtime::Stdio::Null;
  options.stdout_mode = runtime::Stdio::Piped;
  options.stderr_mode = runtime::Stdio::Piped;

  // The deadline is fixed before spawning, so one time limit covers reading both streams and
  // waiting for the exit.
  const std::optional<runtime::TimePoint> deadline = runtime::deadline_after(invocation.time_limit);
  auto child = runtime::spawn_child(std::move(options));
  if (!child.ok()) {
    co_return err(PackageManagerError::Spawn{invocation.program, child.error()});
  }
  auto stdout_pipe = child->take_stdout();
  if (!stdout_pipe) co_return err(PackageManagerError::MissingPipe{"stdout"});
  auto stderr_pipe = child->take_stderr();
  if (!stderr_pipe) co_return err(PackageManagerError::MissingPipe{"stderr"});

  // Each stream is read by its own task and capped at cap bytes, so waiting on one stream never
  // stops the other from being drained.
  CancelUnfinished stdout_reader{
      runtime::spawn(runtime::read_bounded(std::move(*stdout_pipe), cap))};
  CancelUnfinished stderr_reader{
      runtime::spawn(runtime::read_bounded(std::move(*stderr_pipe), cap))};
  const PackageManagerError timed_out = PackageManagerError::TimedOut{invocation.time_limit};

  // Both streams to their end first, the exit after them: until the child has
  // been reaped, a kill at the deadline still reaches every process of its
  // group, and with it whatever holds the pipes open.
  std::optional<runtime::JoinResult<ReadResult>> stdout_read;
  std::optional<runtime::JoinResult<ReadResult>> stderr_read;
  while (!stdout_read || !stderr_read) {
    // A branch whose stream has already been read is disabled, so each pass waits only on the
    // pending readers and the deadline. Index 0 is stdout, 1 is stderr and 2 is the deadline.
    auto ready = co_await runtime::select(runtime::branch(!stdout_read, stdout_reader.task),
                                          runtime::branch(!stderr_read, stderr_reader.task),
                                          deadline_branch(deadline));
    if (ready.index() == 2) {
      co_await stop(std::move(*child), stdout_reader.task, stderr_reader.task);
      co_return err(timed_out);
    }
    if (ready.index() == 0) {
      stdout_read = std::move(std::get<0>(ready));
    } else {
      stderr_read = std::move(std::get<1>(ready));
    }
  }
  auto ended =
      co_await runtime::select(runtime::branch(child->exit_source()), deadline_branch(deadline));
  // When both were ready, the exit came first.
  std::optional<runtime::ExitResult> exit =
      ended.index() == 0 ? std::move(std::get<0>(ended)) : child->try_wait();
  if (!exit) {
    co_await stop(std::move(*child), stdout_reader.task, stderr_reader.task);
    co_return err(timed_out);
  }
  // Returning drops the child (killing it).
  if (!exit->ok()) co_return err(PackageManagerError::Wait{exit->error()});

  CommandOutcome outcome;
  // Reader errors are reported only after a clean exit, and a stdout error takes precedence over a
  // stderr error.
  ZUVO_CO_TRY(outcome.stdout_output, reader_result(std::move(*stdout_read), "stdout"));
  ZUVO_CO_TRY(outcome.stderr_output, reader_result(std::move(*stderr_read), "stderr"));
  outcome.invocation = std::move(invocation);
  outcome.exit_code = exit->value().code;
  outcome.success = exit->value().success();
  co_return outcome;
}

boost::asio::awaitable<Result<PackageListOutcome, PackageManagerError>> list_with(
    PiPackageRunner runner, plan::PiProfile profile) {
  ZUVO_CO_TRY(CommandOutcome outcome, co_await runner.execute(runner.list_invocation(profile)));
  // A snapshot is parsed only from a successful, untruncated stdout. A failed exit gives Failed
  // and cut-off output gives Truncated, checked in that order. The command outcome is kept in
  // every case.
  Result<PackageSnapshot, SnapshotError> snapshot =
      !outcome.success
          ? Result<PackageSnapshot, SnapshotError>(err(SnapshotError{SnapshotError::Failed}))
      : outcome.stdout_output.truncated
          ? Result<PackageSnapshot, SnapshotError>(err(SnapshotError{SnapshotError::Truncated}))
          : PackageSnapshot::parse(outcome.stdout_output.bytes);
  co_return PackageListOutcome{std::move(outcome), std::move(snapshot)};
}

boost::asio::awaitable<Result<PackageSnapshot, PackageManagerError>> authoritative_with(
    PiPackageRunner runner, plan::PiProfile profile) {
  // Any listing that yields no snapshot becomes a Snapshot error carrying the snapshot error's
  // message.
  ZUVO_CO_TRY(PackageListOutcome listed, co_await runner.list_locked(std::move(profile)));
  if (!listed.snapshot.ok()) {
    co_return err(PackageManagerError::Snapshot{listed.snapshot.error().message()});
  }
  co_return std::move(listed.snapshot).value();
}

boost::asio::awaitable<Result<PackageListOutcome, PackageManagerError>> list_holding_lock(
    PiPackageRunner runner, coordinator::PiMaintenanceCoordinator coordinator,
    plan::PiProfile profile) {
  // The lock is keyed by profile id, so this waits only for work on the same profile, and the
  // guard is released as soon as the listing ends.
  auto guard = co_await coordinator.acquire(profile.id());
  auto listed = co_await runner.list_locked(std::move(profile));
  guard.unlock();
  co_return listed;
}

ReconcileOutcome judge_listing(Result<PackageListOutcome, PackageManagerError> listed,
                               const snapshot::SourceProjection& expected,
                               const snapshot::SourceProjection& before, bool succeeded) {
  // Without a usable listing the result is Unverified, keeping either the runner error or the
  // listing together with its snapshot error.
  if (!listed.ok()) return {ReconcileOutcome::Unverified{std::move(listed).error()}};
  if (!listed->snapshot.ok()) return {ReconcileOutcome::Unverified{std::move(listed).value()}};
  const snapshot::SourceProjection after = listed->snapshot->source_projection();
  // If after matches expected, the verdict is Confirmed. On a mismatch, a succeeded command gives
  // SuccessNotReflected; otherwise after equal to before gives Confirmed, and anything else gives
  // ChangedWithoutSuccess.
  ReconcileVerdict verdict = ReconcileVerdict::Confirmed;
  if (after != expected) {
    verdict = succeeded         ? ReconcileVerdict::SuccessNotReflected
              : after == before ? ReconcileVerdict::Confirmed
                                : ReconcileVerdict::ChangedWithoutSuccess;
  }
  return {ReconcileOutcome::Reconciled{std::move(listed).value(), verdict}};
}

boost::asio::awaitable<MaintenanceOutcome> mutate_with(
    PiPackageRunner runner, ExpectedChange change, plan::PiProfile profile, std::string verb,
    plan::CanonicalSource source, PackageSnapshot before, plan::PackageScope scope) {
  MutationOutcome mutation = co_await runner.execute(
      runner.mutation_invocation(profile, verb, source, scope == plan::PackageScope::Project));
  // A command counts as succeeded only if it ran and reported success. Otherwise the new listing
  // is expected to equal the listing from before.
  const bool succeeded = mutation.ok() && mutation->success;
  const snapshot::SourceProjection before_projection = before.source_projection();
  const snapshot::SourceProjection expected =
      succeeded ? expected_projection(before, source, scope, change) : before_projection;

  // The listing runs again whether or not the command succeeded, and it takes no profile lock
  // itself.
  ReconcileOutcome reconcile = judge_listing(co_await runner.list_locked(std::move(profile)),
                                             expected, before_projection, succeeded);
  co_return MaintenanceOutcome{std::move(reconcile), std::move(before), std::move(mutation)};
}

}  // namespace

snapshot::SourceProjection expected_projection(const PackageSnapshot& before,
                                               const plan::CanonicalSource& source,
                                               plan::PackageScope scope,
                                               const ExpectedChange& change) {
  snapshot::SourceProjection projection = before.source_projection();
  const std::string& text = source.text();
  switch (change.kind) {
    case ExpectedChange::Install: {
      const bool listed = std::any_of(projection.begin(), projection.end(), [&](const auto& t) {
        return t.scope == scope && t.source == text;
      });
      if (!listed) projection.push_back(snapshot::SourceTriple{scope, text, false});
      break;
    }
    case ExpectedChange::Replace:
      for (auto& triple : projection) {
        // Every triple of that scope listing change.previous_source is rewritten to the new text,
        // and its filtered flag is kept.
        if (triple.scope == scope && triple.source == change.previous_source) triple.source = text;
      }
      break;
    case ExpectedChange::Remove:
      // Remove erases every triple in that scope whose text matches exactly.
      std::erase_if(projection,
                    [&](const auto& t) { return t.scope == scope && t.source == text; });
      break;
  }
  // The result is sorted again so it compares like a freshly parsed source_projection.
  std::stable_sort(projection.begin(), projection.end());
  return projection;
}

Result<PiPackageRunner, PackageManagerError> PiPackageRunner::create(
    std::filesystem::path executable, coordinator::PiMaintenanceCoordinator coordinator,
    std::size_t max_output_bytes, CommandTimeLimits limits) {
  if (executable.empty()) return err(PackageManagerError::EmptyExecutable{});
  return PiPackageRunner(std::move(executable), std::move(coordinator), max_output_bytes, limits);
}

CommandInvocation PiPackageRunner::list_invocation(const plan::PiProfile& profile) const {
  // A list command gets the approval flag and the list time limit, for example {"list",
  // "--approve"}.
  return CommandInvocation{executable_,
                           {"list", std::string(approval_option(profile))},
                           profile.working_directory(),
                           profile.config_directory(),
                           limits_.list};
}

CommandInvocation PiPackageRunner::mutation_invocation(const plan::PiProfile& profile,
                                                       std::string_view verb,
                                                       const plan::CanonicalSource& source,
                                                       bool project_scope) const {
  std::vector<std::string> args{std::string(verb), source.text()};
  if (project_scope) args.emplace_back("-l");
  args.emplace_back(approval_option(profile));
  return CommandInvocation{executable_, std::move(args), profile.working_directory(),
                           profile.config_directory(), limits_.change};
}

boost::asio::awaitable<Result<CommandOutcome, PackageManagerError>> PiPackageRunner::execute(
    CommandInvocation invocation) const {
  // Each member hands *this and its arguments by value to a free coroutine. The coroutine frame
  // therefore owns copies, not references to the caller's objects.
  return run_child(std::move(invocation), max_output_bytes_);
}

boost::asio::awaitable<Result<PackageListOutcome, PackageManagerError>>
PiPackageRunner::list_locked(plan::PiProfile profile) const {
  return list_with(*this, std::move(profile));
}

boost::asio::awaitable<Result<PackageSnapshot, PackageManagerError>>
PiPackageRunner::authoritative_snapshot_locked(plan::PiProfile profile) const {
  return authoritative_with(*this, std::move(profile));
}

boost::asio::awaitable<Result<PackageListOutcome, PackageManagerError>> PiPackageRunner::list(
    plan::PiProfile profile) const {
  return list_holding_lock(*this, coordinator_, std::move(profile));
}

boost::asio::awaitable<MaintenanceOutcome> PiPackageRunner::mutate_and_reconcile(
    ExpectedChange change, plan::PiProfile profile, std::string verb, plan::CanonicalSource source,
    PackageSnapshot before, plan::PackageScope scope) const {
  return mutate_with(*this, std::move(change), std::move(profile), std::move(verb),
                     std::move(source), std::move(before), scope);
}

Result<void, PackageManagerError> PiPackageRunner::require_exact_source(
    const PackageSnapshot& snapshot, const plan::CanonicalSource& source,
    plan::PackageScope scope) {
  // Exact passes. Absent and Conflict become errors, and Conflict lists every same-identity source
  // found in that scope.
  auto state = snapshot.managed_source_state(source, scope);
  switch (state.kind) {
    case snapshot::ManagedSourceState::Exact:
      return {};
    case snapshot::ManagedSourceState::Absent:
      return err(PackageManagerError::SourceAbsent{source.text()});
    case snapshot::ManagedSourceState::Conflict:
      break;
  }
  return err(PackageManagerError::SourceConflict{source.text(), std::move(state.sources)});
}

}  // namespace zuvo::package_manager::runner
