/*
 * Tests PiPackageRunner against FakePi, a scripted fake executable. The fake acts out each verb
 * from a JSON scenario and logs argv, working directory, stdin, environment and process ids.
 * list_invocation and mutation_invocation build invocations as plain values that can be inspected.
 * execute then runs them on a test runtime, giving either a command outcome or a
 * PackageManagerError. list_locked pairs an outcome with a parse of its standard output, and
 * authoritative_snapshot_locked yields only a usable snapshot. require_exact_source turns a
 * snapshot's managed state into success or a typed error.
 */
#include "zuvo/package_manager/pi_package_runner.hpp"

#include <gtest/gtest.h>

#include "zuvo/testing/fake_pi.hpp"
#include "zuvo/testing/processes.hpp"
#include "zuvo/testing/run_on_runtime.hpp"
#include "zuvo/testing/scoped_env.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::package_manager::runner {
namespace {

using nlohmann::json;
using plan::CanonicalSource;
using plan::PackageScope;
using plan::PiProfile;
using snapshot::SnapshotError;
using zuvo::testing::FakePi;
using zuvo::testing::run_on_runtime;
using zuvo::testing::ScopedEnv;
using TempDir = zuvo::testing::TempFolder;

// Per-stream byte cap given to every runner made here. The capping tests expect exactly this many
// kept bytes.
constexpr std::size_t kCap = 262'144;

// The EXPECT marks the test failed if create refuses. create accepts a non-empty path even when
// nothing exists there, as the spawn test relies on.
PiPackageRunner make_runner(std::filesystem::path program) {
  auto runner =
      PiPackageRunner::create(std::move(program), coordinator::PiMaintenanceCoordinator{}, kCap);
  EXPECT_TRUE(runner.ok());
  return std::move(runner).value();
}

// The profile shares the host configuration directory and uses dir as its working directory.
// no_approve selects '--no-approve' instead of '--approve' on every command line.
PiProfile shared_profile(const std::filesystem::path& dir, bool no_approve = false) {
  return PiProfile::shared("main", dir, no_approve).value();
}

CanonicalSource source(const char* text) { return CanonicalSource::parse(text).value(); }

// One fake action that writes text count times to the named stream. With a one-character text this
// gives output of exactly count bytes.
json repeat(const char* stream, const char* text, std::size_t count) {
  json action;
  action["repeat"] = {{"stream", stream}, {"text", text}, {"count", count}};
  return action;
}

// A scenario in which the package verb acts out `script`.
json verb_scenario(const char* verb, json script) {
  json scenario;
  scenario["packages"][verb] = std::move(script);
  return scenario;
}

TEST(PiPackageRunner, RefusesAnEmptyExecutable) {
  // An empty program path is refused when the runner is created, before any command is built.
  auto runner = PiPackageRunner::create({}, coordinator::PiMaintenanceCoordinator{}, kCap);
  ASSERT_FALSE(runner.ok());
  EXPECT_TRUE(runner.error().is<PackageManagerError::EmptyExecutable>());
}

struct CommandLineCase {
  const char* name;
  bool project_scope;
  bool no_approve;
  bool own_config_directory;
};

// Every command runs in the profile's directory with the exact arguments, the
// null device as input, PI_SKIP_VERSION_CHECK=1, and PI_CODING_AGENT_DIR only
// when the profile has its own directory (otherwise the host's value stays).
TEST(PiPackageRunner, CommandLinesDirectoryAndEnvironmentFollowTheProfile) {
  // All eight combinations of scope, approval flag and configuration directory. Each case makes a
  // fresh fake, so its log holds only that case's three commands.
  const CommandLineCase cases[] = {
      {"user_approve_shared", false, false, false},
      {"user_approve_own_dir", false, false, true},
      {"user_no_approve_shared", false, true, false},
      {"user_no_approve_own_dir", false, true, true},
      {"project_approve_shared", true, false, false},
      {"project_approve_own_dir", true, false, true},
      {"project_no_approve_shared", true, true, false},
      {"project_no_approve_own_dir", true, true, true},
  };
  TempDir dirs;
  const auto work = dirs / "work";
  const auto agent = dirs / "agent";
  std::filesystem::create_directories(work);
  std::filesystem::create_directories(agent);
  // Host values the runner must replace ('0' becomes '1') or pass through (the agent directory for
  // shared profiles). The log therefore shows which variables the runner itself sets.
  ScopedEnv inherited("PI_CODING_AGENT_DIR", "/inherited/agent");
  ScopedEnv version_check("PI_SKIP_VERSION_CHECK", "0");
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePi pi(json::object());
    const auto runner = make_runner(pi.executable());
    const PiProfile profile = c.own_config_directory
                                  ? PiProfile::create("p1", agent, work, c.no_approve).value()
                                  : PiProfile::shared("p1", work, c.no_approve).value();
    const std::string approval = c.no_approve ? "--no-approve" : "--approve";
    // list takes only the approval flag. install and remove take the source, then '-l' for project
    // scope, then the approval flag, in that order.
    std::vector<std::vector<std::string>> expected = {{"list", approval}};
    for (const char* verb : {"install", "remove"}) {
      std::vector<std::string> args{verb, "npm:@scope/tool@1.2.3"};
      if (c.project_scope) args.emplace_back("-l");
      args.push_back(approval);
      expected.push_back(args);
    }

    // The invocations are built before anything runs, so their fields can be compared with what
    // the fake later logs.
    std::vector<CommandInvocation> invocations = {runner.list_invocation(profile)};
    for (const char* verb : {"install", "remove"}) {
      invocations.push_back(runner.mutation_invocation(
          profile, verb, source("npm:@scope/tool@1.2.3"), c.project_scope));
    }
    for (std::size_t i = 0; i < invocations.size(); ++i) {
      EXPECT_EQ(invocations[i].program, pi.executable());
      EXPECT_EQ(invocations[i].args, expected[i]);
      EXPECT_EQ(invocations[i].working_directory, work);
      EXPECT_EQ(invocations[i].config_directory, profile.config_directory());
      auto outcome = run_on_runtime(runner.execute(invocations[i]));
      ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
      // The outcome carries back the invocation that produced it, equal field by field.
      EXPECT_EQ(outcome->invocation, invocations[i]);
    }

    const auto log = pi.log();
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
      // The logged argv excludes the program itself and matches args exactly.
      EXPECT_EQ(log[i].at("argv"), json(expected[i]));
      EXPECT_EQ(log[i].at("cwd"), work.string());
      // Standard input is the null device, so a command that tries to read input gets end of input
      // at once.
      EXPECT_EQ(log[i].at("stdin"), "null");
      EXPECT_EQ(log[i].at("env").at("PI_SKIP_VERSION_CHECK"), "1");
      EXPECT_EQ(log[i].at("env").at("PI_CODING_AGENT_DIR"),
                c.own_config_directory ? agent.string() : "/inherited/agent");
    }
  }
}

TEST(PiPackageRunner, KeepsOutputUpToTheCapAndCountsTheRest) {
  TempDir work;
  // Tries sizes at the cap and one byte over. Both keep exactly kCap bytes and total_bytes reports
  // the full size, but only the larger run is marked truncated.
  for (const std::size_t size : {kCap, kCap + 1}) {
    SCOPED_TRACE(size);
    json script;
    script["actions"] = json::array({repeat("stdout", "x", size)});
    script["stdout"] = "";
    FakePi pi(verb_scenario("list", script));
    const auto runner = make_runner(pi.executable());
    auto outcome =
        run_on_runtime(runner.execute(runner.list_invocation(shared_profile(work.path()))));
    ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
    EXPECT_EQ(outcome->stdout_output.bytes, std::string(kCap, 'x'));
    EXPECT_EQ(outcome->stdout_output.total_bytes, size);
    EXPECT_EQ(outcome->stdout_output.truncated, size > kCap);

    // A complete listing is parsed (and "xxx..." is no listing); a cut one never is.
    auto listed = run_on_runtime(runner.list_locked(shared_profile(work.path())));
    ASSERT_TRUE(listed.ok());
    ASSERT_FALSE(listed->snapshot.ok());
    const SnapshotError expected = size > kCap ? SnapshotError{SnapshotError::Truncated}
                                               : SnapshotError{SnapshotError::UnexpectedLine, 1};
    EXPECT_EQ(listed->snapshot.error(), expected);
  }
}

// Standard error is written first: a runner that read standard output to its
// end before turning to standard error, or waited for the exit before reading,
// would leave the child blocked on a full pipe for ever.
TEST(PiPackageRunner, DrainsOneMebibyteOnBothStreamsWithoutDeadlock) {
  constexpr std::size_t kMebibyte = 1 << 20;
  TempDir work;
  json script;
  script["actions"] =
      json::array({repeat("stderr", "e", kMebibyte), repeat("stdout", "o", kMebibyte)});
  script["stdout"] = "";
  script["stderr"] = "";
  // A non-zero exit still yields an outcome, with failure shown through success rather than as an
  // error.
  script["exit_code"] = 3;
  FakePi pi(verb_scenario("install", script));
  const auto runner = make_runner(pi.executable());
  auto outcome = run_on_runtime(runner.execute(runner.mutation_invocation(
      shared_profile(work.path()), "install", source("npm:tool@1.0.0"), false)));
  ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
  EXPECT_EQ(outcome->stdout_output.total_bytes, kMebibyte);
  EXPECT_EQ(outcome->stderr_output.total_bytes, kMebibyte);
  // Each stream is capped separately at kCap while its total counts every byte, so output past the
  // cap is read and counted but not kept.
  EXPECT_EQ(outcome->stdout_output.bytes, std::string(kCap, 'o'));
  EXPECT_EQ(outcome->stderr_output.bytes, std::string(kCap, 'e'));
  EXPECT_TRUE(outcome->stdout_output.truncated);
  EXPECT_TRUE(outcome->stderr_output.truncated);
  EXPECT_EQ(outcome->exit_code, 3);
  EXPECT_FALSE(outcome->success);
}

struct ExitCase {
  const char* name;
  json actions;
  std::optional<int> exit_code;
  bool success;
};

TEST(PiPackageRunner, OnlyAnExitWithCodeZeroIsSuccess) {
  // Each child prints a valid listing first: only its way of ending differs.
  const ExitCase cases[] = {
      {"exit_zero", json::array({{{"exit", 0}}}), 0, true},
      {"exit_one", json::array({{{"exit", 1}}}), 1, false},
      {"exit_255", json::array({{{"exit", 255}}}), 255, false},
      {"killed", json::array({{{"signal", 9}}}), std::nullopt, false},
      {"terminated", json::array({{{"signal", 15}}}), std::nullopt, false},
  };
  TempDir work;
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    json script;
    script["actions"] = json::array({{{"raw", "No packages installed.\n"}}});
    for (const auto& action : c.actions) script["actions"].push_back(action);
    FakePi pi(verb_scenario("list", script));
    const auto runner = make_runner(pi.executable());
    auto listed = run_on_runtime(runner.list_locked(shared_profile(work.path())));
    ASSERT_TRUE(listed.ok()) << describe(listed.error());
    // A child ended by a signal has no exit code. Only exit code zero counts as success.
    EXPECT_EQ(listed->outcome.exit_code, c.exit_code);
    EXPECT_EQ(listed->outcome.success, c.success);
    if (c.success) {
      EXPECT_TRUE(listed->snapshot.ok());
    } else {
      ASSERT_FALSE(listed->snapshot.ok());
      // Any unsuccessful end makes the snapshot Failed, even though the printed listing itself was
      // valid.
      EXPECT_EQ(listed->snapshot.error(), SnapshotError{SnapshotError::Failed});
    }
  }
}

// Standard error is captured but not parsed, so a warning there does not spoil the listing. The
// four-space path line becomes installed_path.
TEST(PiPackageRunner, ListingReadsWhatPiPrintsAndLeavesStandardErrorAlone) {
  TempDir work;
  json script;
  script["stdout"] = "User packages:\n  npm:tool@1.0.0\n    /p\n";
  script["stderr"] = "Warning: this is not a list line\n";
  FakePi pi(verb_scenario("list", script));
  const auto runner = make_runner(pi.executable());
  auto listed = run_on_runtime(runner.list_locked(shared_profile(work.path())));
  ASSERT_TRUE(listed.ok());
  ASSERT_TRUE(listed->snapshot.ok());
  ASSERT_EQ(listed->snapshot->entries().size(), 1u);
  EXPECT_EQ(listed->snapshot->entries()[0].installed_path, "/p");
  EXPECT_EQ(listed->outcome.stderr_output.bytes, "Warning: this is not a list line\n");

  // When the listing is usable, authoritative_snapshot_locked gives the same snapshot that
  // list_locked parsed.
  auto authoritative =
      run_on_runtime(runner.authoritative_snapshot_locked(shared_profile(work.path())));
  ASSERT_TRUE(authoritative.ok());
  EXPECT_EQ(*authoritative, *listed->snapshot);
}

TEST(PiPackageRunner, AnUnusableListingIsASnapshotErrorCarryingItsMessage) {
  TempDir work;
  FakePi pi(verb_scenario("list", {{"stdout", "User packages:\nnonsense\n"}}));
  const auto runner = make_runner(pi.executable());
  auto authoritative =
      run_on_runtime(runner.authoritative_snapshot_locked(shared_profile(work.path())));
  ASSERT_FALSE(authoritative.ok());
  EXPECT_EQ(
      authoritative.error(),
      PackageManagerError(PackageManagerError::Snapshot{"unexpected pi list output at line 2"}));
}

// A path with nothing at it passes create and fails only when execute tries to start it. Spawn
// then records that path and a set error.
TEST(PiPackageRunner, AProgramThatCannotStartIsASpawnError) {
  TempDir work;
  const auto missing = work / "no-such-pi";
  const auto runner = make_runner(missing);
  auto outcome =
      run_on_runtime(runner.execute(runner.list_invocation(shared_profile(work.path()))));
  ASSERT_FALSE(outcome.ok());
  const auto* spawn = outcome.error().get_if<PackageManagerError::Spawn>();
  ASSERT_NE(spawn, nullptr) << describe(outcome.error());
  EXPECT_EQ(spawn->program, missing);
  EXPECT_TRUE(spawn->error);
}

// A runner made without limits of its own has these, as the host's runners have.
TEST(PiPackageRunner, WithoutOwnLimitsAListingMayRunAMinuteAndAnInstallOrRemoveTenMinutes) {
  TempDir work;
  const auto runner = make_runner(work / "pi");
  const PiProfile profile = shared_profile(work.path());
  EXPECT_EQ(runner.list_invocation(profile).time_limit, std::chrono::seconds(60));
  for (const char* verb : {"install", "remove"}) {
    EXPECT_EQ(runner.mutation_invocation(profile, verb, source("npm:tool@1.0.0"), false).time_limit,
              std::chrono::minutes(10))
        << verb;
  }
}

struct LimitCase {
  const char* name;
  const char* verb;  // "list" or "remove"
  json script;       // the fake's script for the verb
};

// A command still running at its limit, or still holding its output open, is
// killed with its whole process group and never gives an outcome.
TEST(PiPackageRunner, ACommandUnfinishedAtItsTimeLimitIsKilledWithItsGroup) {
  // Limits are given as list then change. The list verb gets the first and remove gets the second,
  // as the check on time_limit below confirms.
  constexpr CommandTimeLimits kLimits{std::chrono::milliseconds(1'000),
                                      std::chrono::milliseconds(1'500)};
  // How far past the limit the kill and wait may run before the test counts the runner as too
  // slow.
  constexpr auto kKillGrace = std::chrono::seconds(3);
  // In the first two cases the fake starts a grandchild and never exits. In the third the verb
  // exits at once, but the grandchild keeps standard output open, so waiting for end of output
  // would never finish.
  const json hang = {{"actions", json::array({{{"grandchild", true}}, {{"hang", true}}})}};
  const LimitCase cases[] = {
      {"listing hangs", "list", hang},
      {"remove hangs", "remove", hang},
      {"listing exits but its child keeps the output open",
       "list",
       {{"actions", json::array({{{"grandchild", true}}})},
        {"stdout", "No packages installed.\n"}}},
  };
  TempDir work;
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string verb = c.verb;
    FakePi pi(verb_scenario(c.verb, c.script));
    auto runner = PiPackageRunner::create(pi.executable(), coordinator::PiMaintenanceCoordinator{},
                                          kCap, kLimits)
                      .value();
    const PiProfile profile = shared_profile(work.path());
    const CommandInvocation invocation =
        verb == "list" ? runner.list_invocation(profile)
                       : runner.mutation_invocation(profile, verb, source("npm:tool@1.0.0"), false);
    const auto limit = verb == "list" ? kLimits.list : kLimits.change;
    EXPECT_EQ(invocation.time_limit, limit);

    const auto started = std::chrono::steady_clock::now();
    auto outcome = run_on_runtime(runner.execute(invocation));
    const auto took = std::chrono::steady_clock::now() - started;
    // A timeout gives TimedOut with its limit and no outcome at all, even when the child had
    // printed a valid listing and exited.
    ASSERT_FALSE(outcome.ok()) << "reported an outcome";
    EXPECT_EQ(outcome.error(), PackageManagerError(PackageManagerError::TimedOut{limit}));
    EXPECT_GE(took, limit);
    EXPECT_LT(took, limit + kKillGrace);

    const auto log = pi.log();
    // Two records are logged: the verb's own run, and one naming the grandchild it started. After
    // the kill neither process is running and the process group has no live members.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("argv")[0], verb);
    EXPECT_TRUE(zuvo::testing::process_ends(log[0].at("pid")));
    EXPECT_TRUE(zuvo::testing::process_ends(log[1].at("grandchild")));
    EXPECT_EQ(zuvo::testing::running_members(log[0].at("pgid")), std::vector<pid_t>{});
  }
}

// The snapshot lists user npm:a once and npm:b in two versions. a is accepted in User and is
// SourceAbsent in Project, naming the asked text. b is SourceConflict, naming the asked text and
// each same-identity listed text in list order.
TEST(PiPackageRunner, RequireExactSourceMapsTheSourceState) {
  const auto snapshot = snapshot::PackageSnapshot::parse(
                            "User packages:\n  npm:a@1.0.0\n  npm:b@1.0.0\n  npm:b@2.0.0\n")
                            .value();
  EXPECT_TRUE(
      PiPackageRunner::require_exact_source(snapshot, source("npm:a@1.0.0"), PackageScope::User)
          .ok());
  EXPECT_EQ(
      PiPackageRunner::require_exact_source(snapshot, source("npm:a@1.0.0"), PackageScope::Project)
          .error(),
      PackageManagerError(PackageManagerError::SourceAbsent{"npm:a@1.0.0"}));
  EXPECT_EQ(
      PiPackageRunner::require_exact_source(snapshot, source("npm:b@1.0.0"), PackageScope::User)
          .error(),
      PackageManagerError(
          PackageManagerError::SourceConflict{"npm:b@1.0.0", {"npm:b@1.0.0", "npm:b@2.0.0"}}));
}

}  // namespace
}  // namespace zuvo::package_manager::runner
