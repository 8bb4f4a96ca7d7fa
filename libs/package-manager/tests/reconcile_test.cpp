/*
 * Tests the runner's mutate-and-reconcile step and the per-profile maintenance lock against a fake
 * pi program driven by a JSON scenario. Each test writes a scenario, starts a FakePi and wraps its
 * executable in a PiPackageRunner through make_runner. It then runs the runner's coroutine on the
 * runtime and checks both the returned outcome and the fake's log of argument vectors. The lock
 * tests hold a listing at the fake's gate file and poll coordinator.waiting to see a second
 * acquirer queue behind it, then write the gate file to let everything finish.
 */
#include <gtest/gtest.h>

#include "zuvo/package_manager/maintenance_coordinator.hpp"
#include "zuvo/package_manager/pi_package_runner.hpp"
#include "zuvo/testing/fake_pi.hpp"
#include "zuvo/testing/run_on_runtime.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::package_manager::runner {
namespace {

using coordinator::PiMaintenanceCoordinator;
using nlohmann::json;
using plan::CanonicalSource;
using plan::PackageScope;
using plan::PiProfile;
using snapshot::PackageSnapshot;
using snapshot::SnapshotError;
using zuvo::testing::FakePi;
using zuvo::testing::run_on_runtime;
using TempDir = zuvo::testing::TempFolder;
// Bounds every polling loop and future wait below, so a broken lock makes a test fail instead of
// hang.
constexpr auto kWaitLimit = zuvo::testing::kRuntimeWaitLimit;

// Passed unchanged to every runner; no assertion here depends on its value.
constexpr std::size_t kCap = 262'144;
constexpr auto kUser = PackageScope::User;
constexpr auto kProject = PackageScope::Project;

// The coordinator is taken by value, and copies share their locks, so a test that keeps its own
// copy can watch the runner's waiters; passing {} gives a runner a lock set of its own. value()
// unwraps the result, so these tests rely on creation succeeding.
PiPackageRunner make_runner(PiMaintenanceCoordinator coordinator, std::filesystem::path program) {
  return PiPackageRunner::create(std::move(program), std::move(coordinator), kCap).value();
}

// One row of the verdict table: the snapshot text before, the verb and source sent to pi, the
// scope, the change the runner expects, the fake's script for the verb, the listing text printed
// afterwards and the verdict that must follow.
struct VerdictCase {
  const char* name;
  const char* before;
  const char* verb;
  const char* source;
  PackageScope scope;
  ExpectedChange change;
  json mutation;  // the fake's script for the verb
  const char* after;
  ReconcileVerdict verdict;
};

// The fake pi prints `after` for the listing that follows the change, and the
// mutation exits as its script says; nothing else decides the verdict.
TEST(MutateAndReconcile, VerdictFollowsTheCommandAndTheListingAfterIt) {
  using V = ReconcileVerdict;
  // Three mutation scripts: exit 0, exit 1, and ending by signal 9. A failed or killed mutation
  // that leaves the listing as it was still yields Confirmed.
  const json ok = {{"exit_code", 0}};
  const json failed = {{"exit_code", 1}};
  const json killed = {{"actions", json::array({{{"signal", 9}}})}};
  const char* a = "User packages:\n  npm:a@1.0.0\n";
  const char* ab = "User packages:\n  npm:a@1.0.0\n  npm:b@1.0.0\n";
  // Confirmed means the listing agrees with the exit status: the change appears after success, or
  // nothing changed after a failure. SuccessNotReflected covers an exit 0 where the listing misses
  // the change: the package is absent, listed only as "(filtered)", listed under the other scope,
  // or listed as both old and new after a replace. ChangedWithoutSuccess covers a failure whose
  // listing shows the change anyway. The first row lists b ahead of a and adds an indented path
  // line, and is still Confirmed.
  const VerdictCase cases[] = {
      {"install_listed", a, "install", "npm:b@1.0.0", kUser, ExpectedChange::install(), ok,
       "User packages:\n  npm:b@1.0.0\n  npm:a@1.0.0\n    /x\n", V::Confirmed},
      {"install_of_exact_source_unchanged", ab, "install", "npm:b@1.0.0", kUser,
       ExpectedChange::install(), ok, ab, V::Confirmed},
      {"install_success_not_listed", a, "install", "npm:b@1.0.0", kUser, ExpectedChange::install(),
       ok, a, V::SuccessNotReflected},
      {"install_listed_filtered", a, "install", "npm:b@1.0.0", kUser, ExpectedChange::install(), ok,
       "User packages:\n  npm:a@1.0.0\n  npm:b@1.0.0 (filtered)\n", V::SuccessNotReflected},
      {"install_listed_in_other_scope", a, "install", "npm:b@1.0.0", kProject,
       ExpectedChange::install(), ok, ab, V::SuccessNotReflected},
      {"install_project_listed", a, "install", "npm:b@1.0.0", kProject, ExpectedChange::install(),
       ok, "User packages:\n  npm:a@1.0.0\nProject packages:\n  npm:b@1.0.0\n", V::Confirmed},
      {"install_failed_unchanged", a, "install", "npm:b@1.0.0", kUser, ExpectedChange::install(),
       failed, a, V::Confirmed},
      {"install_killed_unchanged", a, "install", "npm:b@1.0.0", kUser, ExpectedChange::install(),
       killed, a, V::Confirmed},
      {"install_failed_but_listed", a, "install", "npm:b@1.0.0", kUser, ExpectedChange::install(),
       failed, ab, V::ChangedWithoutSuccess},
      {"remove_done", ab, "remove", "npm:b@1.0.0", kUser, ExpectedChange::remove(), ok, a,
       V::Confirmed},
      {"remove_drops_filtered_entry_too",
       "User packages:\n  npm:a@1.0.0\n  npm:b@1.0.0 (filtered)\n", "remove", "npm:b@1.0.0", kUser,
       ExpectedChange::remove(), ok, a, V::Confirmed},
      {"remove_failed_but_gone", ab, "remove", "npm:b@1.0.0", kUser, ExpectedChange::remove(),
       failed, a, V::ChangedWithoutSuccess},
      {"remove_success_still_listed", ab, "remove", "npm:b@1.0.0", kUser, ExpectedChange::remove(),
       ok, ab, V::SuccessNotReflected},
      {"update_replaced", a, "install", "npm:a@2.0.0", kUser,
       ExpectedChange::replace("npm:a@1.0.0"), ok, "User packages:\n  npm:a@2.0.0\n", V::Confirmed},
      {"update_keeps_filtered_flag", "User packages:\n  npm:a@1.0.0 (filtered)\n", "install",
       "npm:a@2.0.0", kUser, ExpectedChange::replace("npm:a@1.0.0"), ok,
       "User packages:\n  npm:a@2.0.0 (filtered)\n", V::Confirmed},
      {"update_newly_filtered", a, "install", "npm:a@2.0.0", kUser,
       ExpectedChange::replace("npm:a@1.0.0"), ok, "User packages:\n  npm:a@2.0.0 (filtered)\n",
       V::SuccessNotReflected},
      {"update_old_and_new_listed", a, "install", "npm:a@2.0.0", kUser,
       ExpectedChange::replace("npm:a@1.0.0"), ok, "User packages:\n  npm:a@1.0.0\n  npm:a@2.0.0\n",
       V::SuccessNotReflected},
  };
  TempDir work;
  // Created with false, so the profile does not ask for "--no-approve"; every command here
  // therefore ends in "--approve".
  const auto profile = PiProfile::shared("main", work.path(), false).value();
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario;
    // The fake reads the mutation's script under the verb's key and prints `after` for every list
    // call.
    scenario["packages"][c.verb] = c.mutation;
    scenario["packages"]["list"] = {{"stdout", c.after}};
    // A fresh fake and runner per row keep each row's log down to its own two starts.
    FakePi pi(scenario);
    const auto runner = make_runner({}, pi.executable());
    const auto before = PackageSnapshot::parse(c.before).value();
    const auto source = CanonicalSource::parse(c.source).value();
    const MaintenanceOutcome outcome = run_on_runtime(
        runner.mutate_and_reconcile(c.change, profile, c.verb, source, before, c.scope));

    EXPECT_EQ(outcome.before, before);
    ASSERT_TRUE(outcome.mutation.ok());
    // The expected command: verb and source, "-l" only for the project scope, then the approval
    // flag from the profile.
    std::vector<std::string> args{c.verb, c.source};
    if (c.scope == kProject) args.emplace_back("-l");
    args.emplace_back("--approve");
    EXPECT_EQ(outcome.mutation->invocation.args, args);
    // The reconcile result is a variant; only Reconciled carries a verdict together with the
    // listing it was judged on.
    const auto* reconciled = std::get_if<ReconcileOutcome::Reconciled>(&outcome.reconcile.value);
    ASSERT_NE(reconciled, nullptr);
    EXPECT_EQ(reconciled->verdict, c.verdict);
    // The listing the verdict rests on must be exactly the parsed `after` text.
    EXPECT_EQ(*reconciled->listing.snapshot, PackageSnapshot::parse(c.after).value());
    // The change ran before the listing that judges it.
    const auto argvs = pi.argvs();
    // Exactly two starts: the mutation first, then one listing.
    ASSERT_EQ(argvs.size(), 2u);
    EXPECT_EQ(argvs[0], args);
    EXPECT_EQ(argvs[1], (std::vector<std::string>{"list", "--approve"}));
  }
}

TEST(MutateAndReconcile, AListingAfterTheChangeThatFailsLeavesTheStateUnverified) {
  TempDir work;
  const auto profile = PiProfile::shared("main", work.path(), false).value();
  const auto source = CanonicalSource::parse("npm:b@1.0.0").value();
  json scenario;
  // No script is given for "install", so the mutation succeeds. The listing exits 1 even though it
  // printed text, so its snapshot is an error.
  scenario["packages"]["list"] = {{"stdout", "No packages installed.\n"}, {"exit_code", 1}};
  FakePi pi(scenario);
  const auto outcome =
      run_on_runtime(make_runner({}, pi.executable())
                         .mutate_and_reconcile(ExpectedChange::install(), profile, "install",
                                               source, PackageSnapshot(), kUser));
  ASSERT_TRUE(outcome.mutation.ok());
  EXPECT_TRUE(outcome.mutation->success);
  const auto* unverified = std::get_if<ReconcileOutcome::Unverified>(&outcome.reconcile.value);
  ASSERT_NE(unverified, nullptr);
  // The Unverified cause is the failed listing outcome itself, not a runner error.
  const auto* listing = std::get_if<PackageListOutcome>(&unverified->cause);
  ASSERT_NE(listing, nullptr);
  ASSERT_FALSE(listing->snapshot.ok());
  EXPECT_EQ(listing->snapshot.error(), SnapshotError{SnapshotError::Failed});
}

TEST(MutateAndReconcile, AListingThatCannotStartLeavesTheStateUnverifiedWithItsError) {
  TempDir work;
  const auto profile = PiProfile::shared("main", work.path(), false).value();
  const auto source = CanonicalSource::parse("npm:b@1.0.0").value();
  // create accepts a path that does not exist; the failure only appears when the mutation is
  // started.
  const auto runner = make_runner({}, work / "no-such-pi");
  const auto outcome = run_on_runtime(runner.mutate_and_reconcile(
      ExpectedChange::install(), profile, "install", source, PackageSnapshot(), kUser));
  ASSERT_FALSE(outcome.mutation.ok());
  EXPECT_TRUE(outcome.mutation.error().is<PackageManagerError::Spawn>());
  const auto* unverified = std::get_if<ReconcileOutcome::Unverified>(&outcome.reconcile.value);
  ASSERT_NE(unverified, nullptr);
  // The listing also cannot start, so the cause is the runner's Spawn error rather than a listing
  // outcome.
  const auto* error = std::get_if<PackageManagerError>(&unverified->cause);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->is<PackageManagerError::Spawn>());
}

// --- the maintenance lock -------------------------------------------------

std::size_t count_lists(const std::vector<json>& log) {
  // Log records without "argv" are skipped; a record counts only when its first argument is
  // "list".
  std::size_t n = 0;
  for (const auto& record : log) n += record.contains("argv") && record.at("argv")[0] == "list";
  return n;
}

// The first listing of a profile waits at the fake's gate while a second
// listing of the same id asks for the lock: the second must not start until
// the first has finished.
TEST(PiMaintenanceCoordinator, TheSameProfileIdRunsInSeries) {
  TempDir work;
  // The fake holds each list call at this path until the test writes the file.
  const auto gate = work / "gate";
  json scenario;
  scenario["packages"]["list"] = {{"gate", gate.string()}};
  FakePi pi(scenario);
  PiMaintenanceCoordinator coordinator;
  // The runner gets a copy of the coordinator, so waiting("p") on the test's copy sees the
  // runner's queued listing.
  const auto runner = make_runner(coordinator, pi.executable());
  // Two selectors of one id in different directories share the lock.
  std::filesystem::create_directories(work / "other");
  auto first = zuvo::testing::start_on_runtime(
      runner.list(PiProfile::shared("p", work.path(), false).value()));
  // Waiting until the first listing is logged ensures it holds the lock before the second listing
  // asks for it.
  ASSERT_TRUE(pi.wait_for_log([](const auto& log) { return count_lists(log) == 1; }));
  auto second = zuvo::testing::start_on_runtime(
      runner.list(PiProfile::shared("p", work / "other", true).value()));
  // Polls until exactly one acquirer is queued for "p", giving up at kWaitLimit; the assertion
  // after the loop reports a timeout.
  const auto until = std::chrono::steady_clock::now() + kWaitLimit;
  while (run_on_runtime(coordinator.waiting("p")) != 1 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  ASSERT_EQ(run_on_runtime(coordinator.waiting("p")), 1u);
  // With the second listing queued, the log must still show only the first start.
  EXPECT_EQ(count_lists(pi.log()), 1u)
      << "the second listing started while the first held the lock";

  // Writing the gate file releases the first listing; its lock then passes to the second, and both
  // must complete successfully.
  std::ofstream(gate).put('\n');
  ASSERT_EQ(first.result.wait_for(kWaitLimit), std::future_status::ready);
  ASSERT_EQ(second.result.wait_for(kWaitLimit), std::future_status::ready);
  EXPECT_TRUE(first.result.get().ok());
  EXPECT_TRUE(second.result.get().ok());
  const auto argvs = pi.argvs();
  ASSERT_EQ(argvs.size(), 2u);
  // The second profile was created with true, so its listing carries "--no-approve".
  EXPECT_EQ(argvs[1], (std::vector<std::string>{"list", "--no-approve"}));
}

TEST(PiMaintenanceCoordinator, DifferentProfileIdsRunAtOnce) {
  TempDir work;
  const auto gate = work / "gate";
  json scenario;
  scenario["packages"]["list"] = {{"gate", gate.string()}};
  FakePi pi(scenario);
  PiMaintenanceCoordinator coordinator;
  const auto runner = make_runner(coordinator, pi.executable());
  auto first = zuvo::testing::start_on_runtime(
      runner.list(PiProfile::shared("p1", work.path(), false).value()));
  auto second = zuvo::testing::start_on_runtime(
      runner.list(PiProfile::shared("p2", work.path(), false).value()));
  // Both children are started while the gate holds the first one inside its lock.
  EXPECT_TRUE(pi.wait_for_log([](const auto& log) { return count_lists(log) == 2; }));
  std::ofstream(gate).put('\n');
  ASSERT_EQ(first.result.wait_for(kWaitLimit), std::future_status::ready);
  ASSERT_EQ(second.result.wait_for(kWaitLimit), std::future_status::ready);
}

TEST(PiMaintenanceCoordinator, AcquiringANewIdIsNotBlockedByAHeldLock) {
  PiMaintenanceCoordinator coordinator;
  // held keeps the lock on "p1" until unlock() is called.
  auto held = run_on_runtime(coordinator.acquire("p1"));
  // run_on_runtime fails the test if this waits.
  auto other = run_on_runtime(coordinator.acquire("p2"));
  // Acquiring "p2" did not queue anything on "p1".
  EXPECT_EQ(run_on_runtime(coordinator.waiting("p1")), 0u);

  // The same id waits until the holder lets go, and copies share the locks.
  const PiMaintenanceCoordinator copy = coordinator;
  // Started through the copy but not awaited, so it can block on "p1" while the test goes on.
  auto again = zuvo::testing::start_on_runtime(copy.acquire("p1"));
  const auto until = std::chrono::steady_clock::now() + kWaitLimit;
  while (run_on_runtime(coordinator.waiting("p1")) != 1 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  // A zero-length wait checks that the acquisition is still blocked while the lock is held.
  EXPECT_EQ(again.result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  held.unlock();
  // After unlock() the queued acquisition must finish within the limit.
  EXPECT_EQ(again.result.wait_for(kWaitLimit), std::future_status::ready);
}

}  // namespace
}  // namespace zuvo::package_manager::runner
