/*
 * Pins the production command table to twenty expected rows and checks dispatch across them:
 * exact-name matching, the reply of commands that have no body, shell errors for a missing state,
 * request or channel, and stateless commands answering with no state registered.
 * register_host_states supplies states under a temporary folder so commands get past the state
 * lookup.
 */
#include "zuvo/desktop_host/dispatcher.hpp"

#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_harness.hpp"
#include "support/host_states.hpp"
#include "zuvo/desktop_host/command_table.hpp"
#include "zuvo/testing/scoped_env.hpp"

namespace zuvo::desktop_host {
namespace {

using package::PackageHost;
using pi::PiRuntime;
using store::DesktopStore;
using testing::CommandHarness;
using testing::IsShellError;
using testing::RecordingChannel;
using testing::TempFolder;

constexpr auto kMain = CommandMode::MainThread;
constexpr auto kTask = CommandMode::Task;

// One expected row. state is the type the command looks up, or nullopt for none, and request and
// channel say whether the arguments must carry those members.
struct Row {
  std::string_view name;
  CommandMode mode;
  std::optional<std::type_index> state;
  bool request;
  bool channel;
};

const std::type_index kPi = typeid(PiRuntime);
const std::type_index kPackage = typeid(PackageHost);
const std::type_index kStore = typeid(DesktopStore);

// Order matters, because the test compares this list index by index with command_table() and
// command_names().
const std::vector<Row>& expected_rows() {
  static const std::vector<Row> rows = {
      {"app_bootstrap", kTask, kPi, false, false},
      {"diagnostics_probe", kTask, kPi, false, false},
      {"diagnostics_summary", kMain, kStore, false, false},
      {"project_list", kMain, kStore, false, false},
      {"project_open", kMain, kStore, true, false},
      {"project_set_trust", kMain, kStore, true, false},
      {"session_list", kMain, kStore, true, false},
      {"workspace_files", kMain, kStore, true, false},
      {"git_status", kTask, kStore, true, false},
      {"support_bundle_create", kMain, kStore, true, false},
      {"pi_probe", kTask, std::nullopt, true, false},
      {"pi_start", kTask, kPi, true, true},
      {"pi_prompt", kTask, kPi, true, false},
      {"pi_abort", kTask, kPi, false, false},
      {"pi_command", kTask, kPi, true, false},
      {"pi_stop", kTask, kPi, false, false},
      {"package_reconcile", kTask, kPackage, true, false},
      {"package_install", kTask, kPackage, true, true},
      {"package_update_confirm", kTask, kPackage, true, true},
      {"package_remove", kTask, kPackage, true, true},
  };
  return rows;
}

TEST(DispatcherTest, TableHoldsTheTwentyCommandsInOrder) {
  const auto& rows = expected_rows();
  auto table = command_table();
  auto names = command_names();
  ASSERT_EQ(table.size(), rows.size());
  ASSERT_EQ(names.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const CommandRow& actual = table[i].row();
    EXPECT_EQ(names[i], rows[i].name);
    EXPECT_EQ(actual.name, rows[i].name);
    EXPECT_EQ(actual.mode, rows[i].mode);
    EXPECT_EQ(actual.state, rows[i].state);
    EXPECT_EQ(actual.takes_request, rows[i].request);
    EXPECT_EQ(actual.takes_channel, rows[i].channel);
  }
}

TEST(DispatcherTest, NamesThatAreNotExactlyACommandAreNotHandled) {
  CommandHarness harness;
  // Each name is close to a real command and must be neither handled nor answered. The entries
  // with an embedded NUL show that matching compares whole byte strings, length included.
  const std::string near_misses[] = {
      "App_bootstrap",                       // letter case
      "APP_BOOTSTRAP",                       //
      "app_bootstrap ",                      // trailing blank
      " app_bootstrap",                      // leading blank
      "app_boot",                            // prefix
      "app_bootstrapx",                      // longer
      "",                                    // empty
      "package_update_confirmx",             // 23 bytes
      std::string("pi_stop\0", 8),           // C-string equal, bytes not
      std::string("package_remove\0x", 16),  //
      "pi_",                                 //
      "app-bootstrap",                       //
  };
  for (const std::string& name : near_misses) {
    SCOPED_TRACE(::testing::PrintToString(name));
    auto pending = harness.send(name);
    EXPECT_FALSE(pending.handled);
    EXPECT_EQ(pending.final_reply_count(), 0);
  }
}

// Arguments with which each command reaches its body.
nlohmann::json well_formed_arguments(const Row& row, CommandHarness& harness) {
  // The request is an empty object, and each channel is a new RecordingChannel registered through
  // the given harness.
  nlohmann::json arguments = nlohmann::json::object();
  if (row.request) arguments["request"] = nlohmann::json::object();
  if (row.channel) {
    arguments["channel"] = harness.channel_argument(std::make_shared<RecordingChannel>());
  }
  return arguments;
}

TEST(DispatcherTest, CommandsWithoutABodyYetSayTheFeatureIsNotAvailable) {
  TempFolder folder;
  CommandHarness harness;
  testing::register_host_states(harness, folder);
  // Commands not filtered out must answer INTERNAL_ERROR, not retryable, with a message ending in
  // "。", and exactly once.
  for (const Row& row : expected_rows()) {
    if (row.name == "app_bootstrap" || row.name == "diagnostics_probe") continue;
    if (row.state == kStore) continue;          // built: each has tests of its own
    if (row.state == kPackage) continue;        // built: each has tests of its own
    if (row.name.starts_with("pi_")) continue;  // served by the Pi module
    SCOPED_TRACE(row.name);
    auto pending = harness.send(std::string(row.name), well_formed_arguments(row, harness));
    // A main-thread command has answered by the time the dispatcher returns.
    if (row.mode == kMain) {
      EXPECT_TRUE(pending.ready());
    }
    auto reply = pending.get();
    EXPECT_EQ(pending.final_reply_count(), 1);
    ASSERT_FALSE(reply.ok);
    auto error = nlohmann::json::parse(reply.json);
    ASSERT_TRUE(error.is_object()) << reply.json;
    EXPECT_EQ(error["code"], "INTERNAL_ERROR");
    EXPECT_EQ(error["retryable"], false);
    auto message = error["message"].get<std::string>();
    EXPECT_TRUE(message.ends_with("。")) << message;
  }
}

TEST(DispatcherTest, MissingArgumentsOrStateAreShellErrors) {
  TempFolder folder;
  CommandHarness with_states;
  testing::register_host_states(with_states, folder);
  CommandHarness without_states;
  for (const Row& row : expected_rows()) {
    SCOPED_TRACE(row.name);
    const std::string name(row.name);
    // Without registered states the state lookup fails, so even well-formed arguments give a shell
    // error.
    if (row.state) {
      EXPECT_TRUE(
          IsShellError(without_states.call(name, well_formed_arguments(row, without_states))));
    }
    if (row.request) {
      // States are present here, so only removing the request, or replacing it with a string,
      // causes the refusal.
      auto arguments = well_formed_arguments(row, with_states);
      arguments.erase("request");
      EXPECT_TRUE(IsShellError(with_states.call(name, arguments)));
      arguments["request"] = "not a record";
      EXPECT_TRUE(IsShellError(with_states.call(name, arguments)));
    }
    if (row.channel) {
      auto arguments = well_formed_arguments(row, with_states);
      arguments.erase("channel");
      EXPECT_TRUE(IsShellError(with_states.call(name, arguments)));
      // A channel-shaped object that channel_argument did not produce.
      arguments["channel"] = nlohmann::json{{"__zuvoChannel", 1000}};
      EXPECT_TRUE(IsShellError(with_states.call(name, arguments)));
    }
  }
}

TEST(DispatcherTest, CommandThatNamesNoStateIsServedWithNoStateRegistered) {
  CommandHarness harness;
  // pi_probe without an executable looks Pi up on the search path: an empty one, so that it
  // answers without starting whatever Pi the machine has.
  TempFolder empty_path;
  zuvo::testing::ScopedEnv path("PATH", empty_path.path().string());
  for (const Row& row : expected_rows()) {
    // Rows that name a state are skipped, since this harness registers none.
    if (row.state) continue;
    SCOPED_TRACE(row.name);
    auto reply = harness.call(std::string(row.name), well_formed_arguments(row, harness));
    // Its body answered: a HostError object, not the shell's state error.
    EXPECT_FALSE(IsShellError(reply));
    EXPECT_TRUE(nlohmann::json::parse(reply.json).is_object()) << reply.json;
  }
}

}  // namespace
}  // namespace zuvo::desktop_host
