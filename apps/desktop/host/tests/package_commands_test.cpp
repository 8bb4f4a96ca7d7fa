// The four package commands through the dispatcher, with the fake pi.

#include <algorithm>
#include <atomic>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_harness.hpp"
#include "support/host_states.hpp"
#include "support/package_fixture.hpp"
#include "zuvo/core/uuid.hpp"
#include "zuvo/desktop_host/package/package_errors.hpp"
#include "zuvo/runtime/runtime.hpp"
#include "zuvo/testing/processes.hpp"
#include "zuvo/testing/run_on_runtime.hpp"

namespace zuvo::desktop_host {
namespace {

using nlohmann::json;
using package::PackageHost;
using testing::CommandHarness;
using testing::events_of;
using testing::FakePi;
using testing::RecordingChannel;
using testing::SigningKey;
using testing::TempFolder;

// Bounds every wait in this file, from lock acquisition in LockCheckingChannel to the polling loop
// on waiting().
constexpr auto kTimeout = testing::kReplyTimeout;

// With project_trusted true the fake's listings and changes run with --approve. The reconcile test
// that omits it sees --no-approve instead.
json shared_profile(const std::filesystem::path& dir, std::string id = "main") {
  return {{"kind", "shared"},
          {"id", std::move(id)},
          {"working_directory", dir.string()},
          {"project_trusted", true}};
}

// Parses the serialized error so that it compares structurally with an event's "error" member.
// value() needs the error to serialize, which holds for the package errors used here.
json error_json(const HostError& error) { return json::parse(error.to_json_text().value()); }

// A reply that must be this HostError.
::testing::AssertionResult IsHostError(const CommandReply& reply, const HostError& expected) {
  // A success reply fails the assertion outright. A failure must match the expected error's text
  // exactly, member order included.
  if (reply.ok) return ::testing::AssertionFailure() << "succeeded with " << reply.json;
  if (reply.json != expected.to_json_text().value()) {
    return ::testing::AssertionFailure() << "answered " << reply.json;
  }
  return ::testing::AssertionSuccess();
}

bool is_verb(const std::vector<std::string>& argv, const char* verb) {
  // An argv with no elements never matches.
  return !argv.empty() && argv[0] == verb;
}

std::vector<std::string> verbs(const FakePi& pi) {
  std::vector<std::string> out;
  // Keeps the fake's start order and maps each start to its first argument, or to "" when it had
  // none.
  for (const auto& argv : pi.argvs()) out.push_back(argv.empty() ? "" : argv[0]);
  return out;
}

struct Fixture {
  // The work directory must exist, since some checks reject a missing working directory and
  // reconcile reports its canonical path.
  Fixture() { std::filesystem::create_directories(work()); }
  std::filesystem::path work() const { return folder.path() / "work"; }

  TempFolder folder;
  SigningKey key;
};

json install_arguments(CommandHarness& harness, const Fixture& f, const json& plan,
                       std::shared_ptr<ChannelSink> channel, const FakePi& pi) {
  // The confirmation is derived from the plan itself, so it matches until a test edits one of the
  // two.
  return {{"request",
           {{"executable", pi.executable()},
            {"profile", shared_profile(f.work())},
            {"plan", plan},
            {"confirmation", testing::confirmation_of(plan)}}},
          {"channel", harness.channel_argument(std::move(channel))}};
}

json update_arguments(CommandHarness& harness, const Fixture& f, const json& plan,
                      const std::string& previous, std::shared_ptr<ChannelSink> channel,
                      const FakePi& pi) {
  // previousSource goes into both the request and its confirmation. Tests break the pair by
  // erasing or nulling one side.
  json confirmation = testing::confirmation_of(plan);
  confirmation["previousSource"] = previous;
  return {{"request",
           {{"executable", pi.executable()},
            {"profile", shared_profile(f.work())},
            {"previousSource", previous},
            {"plan", plan},
            {"confirmation", confirmation}}},
          {"channel", harness.channel_argument(std::move(channel))}};
}

json remove_arguments(CommandHarness& harness, const Fixture& f, const std::string& source,
                      std::shared_ptr<ChannelSink> channel,
                      const std::filesystem::path& executable) {
  // The confirmation's profileId must equal shared_profile's default id "main". The "Main" case
  // shows that the comparison is case-sensitive.
  return {{"request",
           {{"executable", executable},
            {"profile", shared_profile(f.work())},
            {"source", source},
            {"scope", "user"},
            {"confirmation", {{"profileId", "main"}, {"source", source}, {"confirmed", true}}}}},
          {"channel", harness.channel_argument(std::move(channel))}};
}

// --- the host as start-up registers it --------------------------------------

TEST(PackageCommands, AsRegisteredInstallAndUpdateAnswerNotConfiguredWithoutCallingPi) {
  // The host registered at start-up refuses install and update before any other check, with a
  // single reply, no events and no Pi start.
  Fixture f;
  FakePi pi;
  CommandHarness harness;
  testing::register_host_states(harness, f.folder);
  // Even a plan that every later check would refuse: nothing else is looked at.
  json blocked = f.key.sign(testing::plan_document());
  json mismatched = blocked;
  mismatched["risk"]["level"] = "blocked";
  for (const json& plan : {blocked, mismatched}) {
    auto install_channel = std::make_shared<RecordingChannel>();
    auto install =
        harness.send("package_install", install_arguments(harness, f, plan, install_channel, pi));
    EXPECT_TRUE(IsHostError(install.get(), package::install_disabled()));
    EXPECT_EQ(install.final_reply_count(), 1);
    EXPECT_TRUE(install_channel->messages().empty());

    auto update_channel = std::make_shared<RecordingChannel>();
    json update = update_arguments(harness, f, plan, "npm:tool@0.9.0", update_channel, pi);
    // A confirmation without previousSource would fail on its own, yet the answer is still
    // install_disabled.
    update["request"]["confirmation"].erase("previousSource");
    auto pending = harness.send("package_update_confirm", update);
    EXPECT_TRUE(IsHostError(pending.get(), package::install_disabled()));
    EXPECT_EQ(pending.final_reply_count(), 1);
    EXPECT_TRUE(update_channel->messages().empty());
  }
  // The empty log means not even the --version probe ran.
  EXPECT_TRUE(pi.log().empty()) << "pi was started";
}

// --- which check wins ---------------------------------------------------------

struct OrderCase {
  // Used only by SCOPED_TRACE to name the failing case.
  const char* name;
  // One of package_install, package_update_confirm or package_remove, which picks the valid
  // starting request.
  const char* command;
  // Makes the request carry two defects.
  std::function<void(json& request, const SigningKey& key)> defects;
  // The error of whichever of the two defects is checked first.
  HostError expected;
};

// Each case starts from a valid request and injects two defects. The expected error names the
// check that runs first. For example, changing catalogRevision after signing and setting accepted
// to false gives rejected_plan, so the signature is checked before the confirmation.
TEST(PackageCommands, TheFirstFailingCheckDecidesTheAnswer) {
  Fixture f;
  FakePi pi;
  // An empty search path: a request without "executable" finds no Pi.
  testing::ScopedEnv path("PATH", (f.folder.path() / "empty-path").string());
  // The directory must exist but stay empty, so a PATH lookup runs and finds nothing.
  std::filesystem::create_directories(f.folder.path() / "empty-path");
  // Never created, so any probe of it fails and gives version_unverified.
  const std::string missing_pi = (f.folder.path() / "no-such-pi").string();
  const std::string missing_dir = (f.folder.path() / "no-such-dir").string();
  // Re-signs after the edit so that the signature stays valid, and copies the source into the
  // confirmation. The edited field, not the signature, then decides the answer.
  auto resign = [](json& request, const SigningKey& key, const std::function<void(json&)>& edit) {
    edit(request["plan"]);
    request["plan"] = key.sign(request["plan"]);
    request["confirmation"]["source"] = request["plan"]["source"];
  };
  // The order shown across the install cases is signature, then confirmation, then the Pi probe or
  // PATH lookup, then plan compatibility, then the profile's directory.
  const OrderCase cases[] = {
      {"signature_before_confirmation", "package_install",
       [](json& r, const SigningKey&) {
         r["plan"]["catalogRevision"] = "rev-2";
         r["confirmation"]["accepted"] = false;
       },
       package::rejected_plan()},
      {"confirmation_before_pi", "package_install",
       [&](json& r, const SigningKey&) {
         r["confirmation"]["digest"] = testing::sha256_text('c');
         r["executable"] = missing_pi;
       },
       package::confirmation_required()},
      {"version_probe_before_compatibility", "package_install",
       [&](json& r, const SigningKey& key) {
         // The probe of a missing executable fails before the plan's Pi version range is ever
         // compared.
         resign(r, key, [](json& p) { p["compatibility"]["pi"] = ">=9.0.0"; });
         r["executable"] = missing_pi;
       },
       package::version_unverified()},
      {"search_path_before_compatibility", "package_install",
       [&](json& r, const SigningKey& key) {
         resign(r, key, [](json& p) { p["compatibility"]["platform"] = "macOS"; });
         // A null executable means a PATH lookup, which the empty PATH makes fail with
         // pi_not_found.
         r["executable"] = nullptr;
       },
       package::pi_not_found()},
      {"compatibility_before_profile", "package_install",
       [&](json& r, const SigningKey& key) {
         resign(r, key, [](json& p) { p["compatibility"]["platform"] = "macOS"; });
         r["profile"]["working_directory"] = missing_dir;
       },
       package::incompatible()},
      {"update_previous_source_before_pi", "package_update_confirm",
       [&](json& r, const SigningKey&) {
         // A null previousSource in the confirmation fails confirmation before Pi is probed.
         r["confirmation"]["previousSource"] = nullptr;
         r["executable"] = missing_pi;
       },
       package::confirmation_required()},
      {"update_profile_before_unchanged_source", "package_update_confirm",
       [&](json& r, const SigningKey&) {
         r["previousSource"] = r["plan"]["source"];
         r["confirmation"]["previousSource"] = r["plan"]["source"];
         r["profile"]["working_directory"] = missing_dir;
       },
       package::rejected_plan()},
      {"remove_confirmation_before_pi", "package_remove",
       [&](json& r, const SigningKey&) {
         // Differs from "main" only in case, yet confirmation still fails.
         r["confirmation"]["profileId"] = "Main";
         r["executable"] = missing_pi;
       },
       package::confirmation_required()},
      {"remove_pi_before_source", "package_remove",
       [&](json& r, const SigningKey&) {
         // The source is changed in both places, so confirmation passes, and the missing Pi is
         // reported before the source is examined.
         r["source"] = "npm:tool@1.0";
         r["confirmation"]["source"] = "npm:tool@1.0";
         r["executable"] = missing_pi;
       },
       package::version_unverified()},
      {"remove_working_directory_that_is_a_file", "package_remove",
       [&](json& r, const SigningKey&) {
         // The path exists as a regular file, so a plain existence check would pass it, but the
         // answer must be rejected_plan.
         r["profile"]["working_directory"] = (f.folder.path() / "file").string();
       },
       package::rejected_plan()},
  };
  // Written before the loop, for the last case's working directory.
  std::ofstream(f.folder.path() / "file") << "not a directory";
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    // Each case gets its own harness, so no host state carries over between cases.
    harness.manage(testing::verifying_host(f.key));
    auto channel = std::make_shared<RecordingChannel>();
    json arguments;
    const std::string command = c.command;
    if (command == "package_install") {
      arguments = install_arguments(harness, f, f.key.sign(testing::plan_document()), channel, pi);
    } else if (command == "package_update_confirm") {
      arguments = update_arguments(harness, f, f.key.sign(testing::plan_document("npm:tool@2.0.0")),
                                   "npm:tool@1.0.0", channel, pi);
    } else {
      arguments = remove_arguments(harness, f, "npm:tool@1.0.0", channel, pi.executable());
    }
    // The defects edit only the request object, leaving the channel argument intact.
    c.defects(arguments["request"], f.key);
    auto pending = harness.send(command, arguments);
    EXPECT_TRUE(IsHostError(pending.get(), c.expected));
    // Exactly one reply: a refused request never also starts an operation.
    EXPECT_EQ(pending.final_reply_count(), 1);
    // No event went out either, since events belong only to accepted operations.
    EXPECT_TRUE(channel->messages().empty());
  }
  // Only version probes ran: no listing and no change touched the profile.
  for (const auto& argv : pi.argvs()) EXPECT_EQ(argv, (std::vector<std::string>{"--version"}));
}

// --- a signed install end to end ------------------------------------------------

TEST(PackageCommands, ASignedInstallIsVerifiedInstalledReconciledAndReported) {
  Fixture f;
  FakePi pi;
  // An unrelated package is listed beforehand, to show that the install keeps it and reports it.
  pi.set_packages(
      {{"user", json::array({{{"source", "npm:other@2.0.0"}, {"path", "/pkgs/other"}}})},
       {"project", json::array()}});
  CommandHarness harness;
  harness.manage(testing::verifying_host(f.key));
  auto channel = std::make_shared<RecordingChannel>();
  const json plan = f.key.sign(testing::plan_document("npm:tool@1.0.0"));

  auto reply = harness.call("package_install", install_arguments(harness, f, plan, channel, pi));
  ASSERT_TRUE(reply.ok) << reply.json;
  const json accepted = json::parse(reply.json);
  const std::string id = accepted.at("operationId");
  // The operation id is "op_" followed by UUIDv7 text.
  ASSERT_TRUE(id.starts_with("op_"));
  EXPECT_TRUE(core::is_uuid_v7_text(id.substr(3))) << id;
  // The accepted reply is compared as exact text, so its members and their order are fixed.
  EXPECT_EQ(reply.json, R"({"operationId":")" + id +
                            R"(","acceptedAt":"2026-12-12T14:20:00Z","initialStage":"queued"})");

  // wait_for(2) returns when two events have arrived or when it gives up, so the size check
  // catches a missing event.
  const auto messages = channel->wait_for(2);
  ASSERT_EQ(messages.size(), 2u);
  // Sequence numbers start at 1. The running event is not terminal and carries no snapshot.
  EXPECT_EQ(messages[0], R"({"schemaVersion":1,"operationId":")" + id +
                             R"(","sequence":1,"stage":"running",)"
                             R"("messageCode":"package.install.running","terminal":false})");
  // Entries keep the listing's order. An entry listed without a path gets installedPath null, as
  // the new tool does here.
  const std::string entries =
      R"([{"source":"npm:other@2.0.0","scope":"user","filtered":false,"installedPath":"/pkgs/other"},)"
      R"({"source":"npm:tool@1.0.0","scope":"user","filtered":false,"installedPath":null}])";
  EXPECT_EQ(messages[1], R"({"schemaVersion":1,"operationId":")" + id +
                             R"(","sequence":2,"stage":"succeeded",)"
                             R"("messageCode":"package.install.succeeded","terminal":true,)"
                             R"("snapshot":{"profileId":"main","piVersion":"1.0.0","entries":)" +
                             entries + "}}");
  // The version probe, a listing before the change, the install, and a listing after it. Each
  // listing and change carries --approve because the profile is trusted.
  const std::vector<std::vector<std::string>> expected_calls = {
      {"--version"},
      {"list", "--approve"},
      {"install", "npm:tool@1.0.0", "--approve"},
      {"list", "--approve"},
  };
  EXPECT_EQ(pi.argvs(), expected_calls);

  // A fresh listing shows the same entries.
  auto listed = harness.call(
      "package_reconcile",
      {{"request", {{"executable", pi.executable()}, {"profile", shared_profile(f.work())}}}});
  ASSERT_TRUE(listed.ok) << listed.json;
  // A fresh reconcile answers the same profileId, piVersion and entries as the final event's
  // snapshot, without the event envelope.
  EXPECT_EQ(listed.json, R"({"profileId":"main","piVersion":"1.0.0","entries":)" + entries + "}");
}

TEST(PackageCommands, ThePlanWithOneSignedByteChangedInstallsNothing) {
  Fixture f;
  FakePi pi;
  CommandHarness harness;
  harness.manage(testing::verifying_host(f.key));
  json plan = f.key.sign(testing::plan_document("npm:tool@1.0.0"));
  // Same length, one byte different, outside everything the user confirms.
  plan["catalogRevision"] = "rev-2";
  auto channel = std::make_shared<RecordingChannel>();
  auto pending = harness.send("package_install", install_arguments(harness, f, plan, channel, pi));
  EXPECT_TRUE(IsHostError(pending.get(), package::rejected_plan()));
  EXPECT_EQ(pending.final_reply_count(), 1);
  EXPECT_TRUE(channel->messages().empty());
  // The plan is refused before the version probe.
  EXPECT_TRUE(pi.log().empty());
  // The fake writes packages.json only when packages change or are set, so its absence shows that
  // nothing was installed.
  EXPECT_FALSE(std::filesystem::exists(pi.state_dir() / "packages.json"));
}

// --- package_reconcile ----------------------------------------------------------

TEST(PackageCommands, ReconcileAnswersTheEntriesInListingOrder) {
  Fixture f;
  FakePi pi;
  // zeta is listed before alpha, so an answer in listing order differs from a sorted one.
  pi.set_packages(
      {{"user", json::array({{{"source", "npm:zeta@1.0.0"}, {"path", "/p/zeta"}},
                             {{"source", "npm:alpha@1.0.0"}}})},
       {"project", json::array({{{"source", "git:h.org/o/r@main"}, {"path", "/w/.pi/r"}}})}});
  CommandHarness harness;
  testing::register_host_states(harness, f.folder);
  // A reconcile through the registered host states works, unlike install and update.
  auto reply = harness.call(
      "package_reconcile",
      {{"request",
        {{"executable", pi.executable()},
         {"profile",
          {{"kind", "shared"}, {"id", "main"}, {"working_directory", f.work().string()}}}}}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(
      reply.json,
      R"({"profileId":"main","piVersion":"1.0.0","entries":[)"
      R"({"source":"npm:zeta@1.0.0","scope":"user","filtered":false,"installedPath":"/p/zeta"},)"
      R"({"source":"npm:alpha@1.0.0","scope":"user","filtered":false,"installedPath":null},)"
      R"({"source":"git:h.org/o/r@main","scope":"project","filtered":false,"installedPath":"/w/.pi/r"}]})");
  // Without "project_trusted" the listing runs without approval, in the canonical directory.
  const auto log = pi.log();
  // Two starts: the version probe first, then the listing.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].at("argv"), json({"list", "--no-approve"}));
  // The listing runs in the canonical form of the working directory, so a path with symlinks or
  // ".." would be resolved first.
  EXPECT_EQ(log[1].at("cwd"), std::filesystem::canonical(f.work()).string());
}

TEST(PackageCommands, ReconcileAnswersFixedErrorsForPiAndListingFailures) {
  Fixture f;
  TempFolder empty_path;
  CommandHarness harness;
  testing::register_host_states(harness, f.folder);
  const json profile = shared_profile(f.work());
  // Without an executable, Pi is looked up on the search path: here the test's fake is the only
  // one there, or there is none, never the machine's own.
  const json no_executable[] = {{{"profile", profile}, {"executable", nullptr}},
                                {{"profile", profile}}};
  for (const json& request : no_executable) {
    SCOPED_TRACE(request.dump());
    // A fresh fake for each request, so its log shows only this request's starts.
    FakePi pi;
    {
      // Scoped to the block, so PATH is already restored when the verbs are checked below.
      testing::ScopedEnv path("PATH", pi.folder().path().string());
      auto reply = harness.call("package_reconcile", {{"request", request}});
      EXPECT_EQ(reply.json, R"({"profileId":"main","piVersion":"1.0.0","entries":[]})");
    }
    // Only the fake's starts are counted: the lookup found this fake and no other Pi.
    EXPECT_EQ(verbs(pi), (std::vector<std::string>{"--version", "list"}));
    // With an empty PATH directory the same request finds no Pi.
    testing::ScopedEnv path("PATH", empty_path.path().string());
    EXPECT_TRUE(IsHostError(harness.call("package_reconcile", {{"request", request}}),
                            package::pi_not_found()));
  }
  {
    // An explicit executable skips the PATH lookup.
    FakePi pi;
    auto reply =
        harness.call("package_reconcile",
                     {{"request", {{"executable", pi.executable()}, {"profile", profile}}}});
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, R"({"profileId":"main","piVersion":"1.0.0","entries":[]})");
  }
  {
    json scenario;
    // Listing output the host cannot read as a listing gives state_unverified.
    scenario["packages"]["list"] = {{"stdout", "User packages:\n  x\nDone.\n"}};
    FakePi pi(scenario);
    auto reply =
        harness.call("package_reconcile",
                     {{"request", {{"executable", pi.executable()}, {"profile", profile}}}});
    EXPECT_TRUE(IsHostError(reply, package::state_unverified()));
  }
}

// --- operations -------------------------------------------------------------------

// Checks, when the final event is sent, that the profile's lock is free.
class LockCheckingChannel final : public ChannelSink {
 public:
  explicit LockCheckingChannel(package_manager::coordinator::PiMaintenanceCoordinator coordinator)
      : coordinator_(std::move(coordinator)) {}

  // On the terminal event, tries to take the profile's lock on another thread, bounded by
  // kTimeout. The event is forwarded only after the check, so a test that has seen it can read the
  // result.
  bool send(std::string json_text) override {
    if (json::parse(json_text)["terminal"] == true) {
      // If the sender still held the lock this would wait until the timeout.
      auto acquired = std::async(std::launch::async, [this] {
        // The guard is dropped when the lambda returns, so this check never keeps the lock.
        auto guard = zuvo::testing::run_on_runtime(coordinator_.acquire("main"));
        return true;
      });
      lock_free_at_final_event_ = acquired.wait_for(kTimeout) == std::future_status::ready;
      if (lock_free_at_final_event_) acquired.get();
    }
    return inner_.send(std::move(json_text));
  }

  RecordingChannel& inner() { return inner_; }
  bool lock_free_at_final_event() const { return lock_free_at_final_event_; }

 private:
  package_manager::coordinator::PiMaintenanceCoordinator coordinator_;
  RecordingChannel inner_;
  // Atomic because the operation's thread writes it and the test thread reads it.
  std::atomic<bool> lock_free_at_final_event_{false};
};

TEST(PackageOperations, RunningIsSentBeforeTheLockAndTheFinalEventAfterItsRelease) {
  Fixture f;
  FakePi pi;
  pi.set_packages(
      {{"user", json::array({{{"source", "npm:tool@1.0.0"}}})}, {"project", json::array()}});
  CommandHarness harness;
  auto host = harness.manage(std::make_shared<PackageHost>());
  // The test takes the profile's lock first, so the operation must wait for it.
  auto held = zuvo::testing::run_on_runtime(host->coordinator().acquire("main"));
  // Built from the host's coordinator, so its acquire competes for the same profile lock.
  auto channel = std::make_shared<LockCheckingChannel>(host->coordinator());
  auto reply = harness.call(
      "package_remove", remove_arguments(harness, f, "npm:tool@1.0.0", channel, pi.executable()));
  ASSERT_TRUE(reply.ok) << reply.json;

  // The first event arrives while the test holds the profile's lock.
  ASSERT_EQ(channel->inner().wait_for(1).size(), 1u);
  // The running event is sent before the lock is taken.
  EXPECT_EQ(json::parse(channel->inner().messages()[0])["stage"], "running");
  // The version probe runs before the lock; the listing waits for it.
  EXPECT_EQ(verbs(pi), (std::vector<std::string>{"--version"}));
  // Releasing the lock lets the listing, remove and second listing go ahead.
  held.unlock();

  const auto events = events_of(channel->inner().wait_for(2));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].at("sequence"), 2);
  EXPECT_EQ(events[1].at("stage"), "succeeded");
  EXPECT_EQ(events[1].at("messageCode"), "package.remove.succeeded");
  EXPECT_EQ(events[1].at("snapshot").at("entries"), json::array());
  EXPECT_FALSE(events[1].contains("error"));
  // The final event went out only after the lock was released.
  EXPECT_TRUE(channel->lock_free_at_final_event());
}

TEST(PackageOperations, AClosedChannelDoesNotStopTheOperation) {
  Fixture f;
  FakePi pi;
  pi.set_packages(
      {{"user", json::array({{{"source", "npm:tool@1.0.0"}}})}, {"project", json::array()}});
  CommandHarness harness;
  harness.manage(std::make_shared<PackageHost>());
  auto channel = std::make_shared<RecordingChannel>();
  // Closed before the command, so every send fails from the first event on.
  channel->close();
  auto reply = harness.call(
      "package_remove", remove_arguments(harness, f, "npm:tool@1.0.0", channel, pi.executable()));
  ASSERT_TRUE(reply.ok) << reply.json;
  // The second listing starts only after the remove command has finished.
  ASSERT_TRUE(pi.wait_for_argvs([](const auto& argvs) {
    return argvs.size() == 4 && is_verb(argvs[2], "remove") && is_verb(argvs[3], "list");
  }));
  std::ifstream state(pi.state_dir() / "packages.json");
  // The remove really took effect in the fake's state.
  EXPECT_EQ(json::parse(state)["user"], json::array());
  // The closed channel recorded none of the events.
  EXPECT_TRUE(channel->messages().empty());
}

TEST(PackageOperations, TwoOperationsOnOneProfileRunOneAfterTheOther) {
  Fixture f;
  const auto gate = f.folder.path() / "gate";
  json scenario;
  // The fake's remove blocks until the gate file is written, which keeps the first operation
  // inside its lock.
  scenario["packages"]["remove"] = {{"gate", gate.string()}};
  FakePi pi(scenario);
  pi.set_packages(
      {{"user", json::array({{{"source", "npm:a@1.0.0"}}, {{"source", "npm:b@1.0.0"}}})},
       {"project", json::array()}});
  CommandHarness harness;
  auto host = harness.manage(std::make_shared<PackageHost>());
  auto first = std::make_shared<RecordingChannel>();
  auto second = std::make_shared<RecordingChannel>();
  ASSERT_TRUE(harness
                  .call("package_remove",
                        remove_arguments(harness, f, "npm:a@1.0.0", first, pi.executable()))
                  .ok);
  // The first operation now waits at the gate inside its remove, holding the lock.
  ASSERT_TRUE(pi.wait_for_argvs(
      [](const auto& argvs) { return !argvs.empty() && is_verb(argvs.back(), "remove"); }));
  ASSERT_TRUE(harness
                  .call("package_remove",
                        remove_arguments(harness, f, "npm:b@1.0.0", second, pi.executable()))
                  .ok);
  // Both first events are there at once.
  EXPECT_EQ(first->wait_for(1).size(), 1u);
  EXPECT_EQ(second->wait_for(1).size(), 1u);
  // Polls until exactly one operation is waiting on "main", or until kTimeout runs out.
  const auto until = std::chrono::steady_clock::now() + kTimeout;
  while (zuvo::testing::run_on_runtime(host->coordinator().waiting("main")) != 1 &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  ASSERT_EQ(zuvo::testing::run_on_runtime(host->coordinator().waiting("main")), 1u);
  // Writing the gate file lets the first remove finish.
  std::ofstream(gate).put('\n');

  ASSERT_EQ(first->wait_for(2).size(), 2u);
  ASSERT_EQ(second->wait_for(2).size(), 2u);
  EXPECT_EQ(events_of(first->messages())[1]["stage"], "succeeded");
  EXPECT_EQ(events_of(second->messages())[1]["stage"], "succeeded");
  // Each command probes Pi before the lock; the profile's own commands never interleave.
  std::vector<std::string> calls = verbs(pi);
  // The version probes run outside the lock, so their place in the order is not fixed. Removing
  // them leaves each profile's list, remove, list sequence whole.
  std::erase(calls, "--version");
  const std::vector<std::string> expected = {"list", "remove", "list", "list", "remove", "list"};
  EXPECT_EQ(calls, expected);
}

TEST(PackageOperations, APlanThatExpiresWhileWaitingForTheLockIsRejected) {
  Fixture f;
  FakePi pi;
  CommandHarness harness;
  // A clock the test can move. The host reads it through the lambda below.
  auto now = std::make_shared<std::atomic<std::int64_t>>(testing::fixed_now().unix_seconds());
  auto host = harness.manage(std::make_shared<PackageHost>(
      f.key.verifier(), [now] { return core::UtcDateTime::from_unix(now->load(), 0).value(); }));
  // Holds the lock so that the plan can expire while the operation waits.
  auto held = zuvo::testing::run_on_runtime(host->coordinator().acquire("main"));
  auto channel = std::make_shared<RecordingChannel>();
  const json plan = f.key.sign(testing::plan_document());
  ASSERT_TRUE(harness.call("package_install", install_arguments(harness, f, plan, channel, pi)).ok);
  // The running event shows that the operation was accepted before the clock moved.
  ASSERT_EQ(channel->wait_for(1).size(), 1u);
  // The clock is set exactly to expiresAt, and that is already too late.
  now->store(core::parse_rfc3339(plan.at("expiresAt").get<std::string>())->unix_seconds());
  held.unlock();
  const auto events = events_of(channel->wait_for(2));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].at("stage"), "failed");
  EXPECT_EQ(events[1].at("messageCode"), "package.install.failed");
  EXPECT_EQ(events[1].at("error"), error_json(package::rejected_plan()));
  EXPECT_FALSE(events[1].contains("snapshot"));
  // The plan is checked again after the lock is taken and refused before any listing.
  EXPECT_EQ(verbs(pi), (std::vector<std::string>{"--version"}));
}

struct OutcomeCase {
  const char* name;
  const char* command;  // "install" (npm:tool@1.0.0), "update" (1.0.0 -> 2.0.0) or "remove" (1.0.0)
  json installed;       // the user-scope entries before
  json scripts;         // the fake's scripts per verb
  std::optional<HostError> error;  // none: succeeded
  std::vector<std::string> calls;  // verbs after --version
};

TEST(PackageOperations, TheFinalEventFollowsTheListingTheCommandAndTheReconciliation) {
  const json tool1 = json::array({{{"source", "npm:tool@1.0.0"}}});
  const std::vector<std::string> full = {"list", "install", "list"};
  // The first listing alone decides a source conflict and ends the operation there. Once the
  // change has run, the closing listing always runs, even after a failing or killed command. An
  // install that exits 0 but is not listed afterwards gives state_unverified.
  const OutcomeCase cases[] = {
      {"install_new", "install", json::array(), json::object(), std::nullopt, full},
      {"install_exact_source_again", "install", tool1, json::object(), std::nullopt, full},
      {"install_other_version_listed",
       "install",
       json::array({{{"source", "npm:tool@0.9.0"}}}),
       json::object(),
       package::source_changed(),
       {"list"}},
      {"install_fails_though_listed_after",
       "install",
       json::array(),
       {{"install", {{"exit_code", 1}}}},
       package::command_failed(),
       full},
      {"install_succeeds_but_not_listed",
       "install",
       json::array(),
       {{"install", {{"actions", json::array({{{"exit", 0}}})}}}},
       package::state_unverified(),
       full},
      {"listing_before_fails",
       "install",
       json::array(),
       {{"list", {{"exit_code", 1}}}},
       package::state_unverified(),
       {"list"}},
      {"listing_before_unreadable",
       "install",
       json::array(),
       {{"list", {{"stdout", "Installed packages:\n"}}}},
       package::state_unverified(),
       {"list"}},
      {"update_replaces", "update", tool1, json::object(), std::nullopt, full},
      {"update_previous_not_listed",
       "update",
       json::array(),
       json::object(),
       package::source_changed(),
       {"list"}},
      {"update_previous_listed_twice",
       "update",
       json::array({{{"source", "npm:tool@1.0.0"}}, {{"source", "npm:tool@1.5.0"}}}),
       json::object(),
       package::source_changed(),
       {"list"}},
      {"remove_done", "remove", tool1, json::object(), std::nullopt, {"list", "remove", "list"}},
      {"remove_not_listed",
       "remove",
       json::array(),
       json::object(),
       package::source_changed(),
       {"list"}},
      {"remove_killed",
       "remove",
       tool1,
       {{"remove", {{"actions", json::array({{{"signal", 9}}})}}}},
       package::command_failed(),
       {"list", "remove", "list"}},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    json scenario;
    // The scripts override the fake's behaviour per verb; an empty object keeps its default
    // behaviour.
    scenario["packages"] = c.scripts;
    FakePi pi(scenario);
    // The user scope starts from the case's entries, and the project scope is empty.
    pi.set_packages({{"user", c.installed}, {"project", json::array()}});
    CommandHarness harness;
    harness.manage(testing::verifying_host(f.key));
    auto channel = std::make_shared<RecordingChannel>();
    const std::string command = c.command;
    json arguments;
    if (command == "install") {
      arguments = install_arguments(harness, f, f.key.sign(testing::plan_document()), channel, pi);
    } else if (command == "update") {
      arguments = update_arguments(harness, f, f.key.sign(testing::plan_document("npm:tool@2.0.0")),
                                   "npm:tool@1.0.0", channel, pi);
    } else {
      arguments = remove_arguments(harness, f, "npm:tool@1.0.0", channel, pi.executable());
    }
    // "update" maps to package_update_confirm; the other two commands keep their names.
    const std::string name = command == "update" ? "package_update_confirm" : "package_" + command;
    auto reply = harness.call(name, arguments);
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto events = events_of(channel->wait_for(2));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].at("stage"), "running");
    EXPECT_EQ(events[0].at("terminal"), false);
    // Failed or not, the second event is the last: the page stops waiting on it.
    EXPECT_EQ(events[1].at("terminal"), true);
    const std::string kind = "package." + command;
    if (c.error) {
      EXPECT_EQ(events[1].at("stage"), "failed");
      EXPECT_EQ(events[1].at("messageCode"), kind + ".failed");
      EXPECT_EQ(events[1].at("error"), error_json(*c.error));
      EXPECT_FALSE(events[1].contains("snapshot"));
    } else {
      EXPECT_EQ(events[1].at("stage"), "succeeded");
      EXPECT_EQ(events[1].at("messageCode"), kind + ".succeeded");
      EXPECT_FALSE(events[1].contains("error"));
      // The expected snapshot is rebuilt from the fake's final state, so a success must report
      // what Pi actually holds.
      std::ifstream state(pi.state_dir() / "packages.json");
      const json installed = json::parse(state);
      json expected_entries = json::array();
      for (const auto& e : installed.at("user")) {
        expected_entries.push_back({{"source", e.at("source")},
                                    {"scope", "user"},
                                    {"filtered", false},
                                    {"installedPath", nullptr}});
      }
      EXPECT_EQ(events[1].at("snapshot").at("entries"), expected_entries);
    }
    // Every case starts with the version probe, followed by its own verbs.
    std::vector<std::string> expected_calls = {"--version"};
    expected_calls.insert(expected_calls.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(verbs(pi), expected_calls);
  }
}

// --- time limits ----------------------------------------------------------------

TEST(PackageTimeLimits, AsRegisteredAListingMayRunAMinuteAndAnInstallOrRemoveTenMinutes) {
  Fixture f;
  // A default-constructed host carries the limits that ship.
  const PackageHost host;
  // The executable path is never created, yet the runner builds.
  const auto runner = host.runner(f.folder.path() / "pi");
  ASSERT_TRUE(runner.ok());
  const auto profile = package_manager::plan::PiProfile::shared("main", f.work(), false).value();
  const auto source = package_manager::plan::CanonicalSource::parse("npm:tool@1.0.0").value();
  // Listings are limited to 60 seconds.
  EXPECT_EQ(runner->list_invocation(profile).time_limit, std::chrono::seconds(60));
  for (const char* verb : {"install", "remove"}) {
    // Install and remove share the ten-minute change limit.
    EXPECT_EQ(runner->mutation_invocation(profile, verb, source, false).time_limit,
              std::chrono::minutes(10))
        << verb;
  }
}

struct HangCase {
  const char* name;
  const char* hung;     // the start of pi that never ends: "--version", "list" or "remove"
  const char* command;  // "package_reconcile" or "package_remove"
  bool accepted;        // the command starts an operation, whose final event carries the error
  // Compared with error_json, which covers code, message and retryable.
  HostError error;
  package::PackageLimits limits;  // the limit that ends the wait is short, the others as shipped
};

// The limit of `c` that ends its wait.
std::chrono::milliseconds short_limit(const HangCase& c) {
  // Only one limit is shortened per case, so the minimum is that one. For example, for probe:
  // min(1000 ms, the list limit, the change limit) = 1000 ms.
  return std::min({c.limits.probe, c.limits.commands.list, c.limits.commands.change});
}

// The fake hangs, with a child of its own, at one start.
TEST(PackageTimeLimits, AHungPiIsKilledAtItsLimitAndItsProfileIsFreeAtOnce) {
  // The shortened limit for the case under test.
  constexpr std::chrono::milliseconds kShort{1'000};
  // Slack above the limit for killing the process group and answering.
  constexpr std::chrono::seconds kKillGrace{3};
  package::PackageLimits probe;
  probe.probe = kShort;
  package::PackageLimits list;
  list.commands.list = kShort;
  package::PackageLimits change;
  change.commands.change = kShort;
  // A hung version probe refuses the remove outright. A hung listing inside an accepted remove
  // gives command_not_run in the final event, and a hung remove gives command_failed.
  const HangCase cases[] = {
      {"version probe of a listing", "--version", "package_reconcile", false,
       package::version_unverified(), probe},
      {"listing", "list", "package_reconcile", false, package::command_not_run(), list},
      {"version probe of a remove", "--version", "package_remove", false,
       package::version_unverified(), probe},
      {"listing before a remove", "list", "package_remove", true, package::command_not_run(), list},
      {"remove", "remove", "package_remove", true, package::command_failed(), change},
  };
  // The fake starts a grandchild and then hangs, so ending only the direct child would leave the
  // grandchild behind.
  const json hang = {{"actions", json::array({{{"grandchild", true}}, {{"hang", true}}})}};
  for (const HangCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const std::string hung = c.hung;
    json scenario;
    // The version probe is scripted under "version", and other verbs under "packages".
    if (hung == "--version") {
      scenario["version"] = hang;
    } else {
      scenario["packages"][hung] = hang;
    }
    FakePi pi(scenario);
    pi.set_packages(
        {{"user", json::array({{{"source", "npm:tool@1.0.0"}}})}, {"project", json::array()}});
    CommandHarness harness;
    // No plan verifier is given; reconcile and remove carry no signed plan.
    const auto host = std::make_shared<PackageHost>(
        nullptr, [] { return testing::fixed_now(); }, c.limits);
    harness.manage(host);
    json reconcile = {
        {"request", {{"executable", pi.executable()}, {"profile", shared_profile(f.work())}}}};

    // Timed from before the call, so the bounds cover the whole wait, kill included.
    const auto started = std::chrono::steady_clock::now();
    if (std::string(c.command) == "package_reconcile") {
      EXPECT_TRUE(IsHostError(harness.call("package_reconcile", reconcile), c.error));
    } else {
      auto channel = std::make_shared<RecordingChannel>();
      auto reply = harness.call("package_remove", remove_arguments(harness, f, "npm:tool@1.0.0",
                                                                   channel, pi.executable()));
      if (!c.accepted) {
        EXPECT_TRUE(IsHostError(reply, c.error));
        EXPECT_TRUE(channel->messages().empty());
      } else {
        ASSERT_TRUE(reply.ok) << reply.json;
        const auto events = events_of(channel->wait_for(2));
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].at("stage"), "failed");
        EXPECT_EQ(events[1].at("terminal"), true);
        EXPECT_EQ(events[1].at("error"), error_json(c.error));
        // A timeout counts as retryable.
        EXPECT_EQ(events[1].at("error").at("retryable"), true);
      }
    }
    const auto took = std::chrono::steady_clock::now() - started;
    // The wait lasted at least the short limit, so the hang was ended by the limit and not
    // earlier.
    EXPECT_GE(took, short_limit(c));
    EXPECT_LT(took, short_limit(c) + kKillGrace);

    // The hung start, the child it started and everything else of its group are gone.
    json start;
    json grandchild;
    for (const json& record : pi.log()) {
      // Keeps the last start of the hung verb and the grandchild pid the fake recorded.
      if (record.contains("argv") && record.at("argv").size() > 0 && record.at("argv")[0] == hung) {
        start = record;
      }
      if (record.contains("grandchild")) grandchild = record.at("grandchild");
    }
    // Both the hung start and its grandchild must be found, or the checks below would prove
    // nothing.
    ASSERT_TRUE(start.is_object() && grandchild.is_number());
    EXPECT_TRUE(zuvo::testing::process_ends(start["pid"]));
    EXPECT_TRUE(zuvo::testing::process_ends(grandchild));
    // No member of the hung start's process group is still running.
    EXPECT_EQ(zuvo::testing::running_members(start["pgid"]), std::vector<pid_t>{});

    // The profile's lock is free: the next work on it takes it now. A lock still held would keep
    // the test here until its time bound fails it. (Not a listing: under this case's short limits
    // a busy machine could make even a Pi that answers outrun them.)
    (void)zuvo::testing::run_on_runtime(host->coordinator().acquire("main"));
  }
}

}  // namespace
}  // namespace zuvo::desktop_host
