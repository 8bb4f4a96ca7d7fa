// The end of the program (a closed window, SIGINT or SIGTERM all end in end_children): Pi is
// stopped as a stop does it, every other child is killed, and nothing any of them started is
// left once it returns, in a group or session of its own or not.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <signal.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../tests/support/pi_fixtures.hpp"
#include "zuvo/desktop_host/app/program_end.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/runtime/child.hpp"

namespace zuvo::desktop_host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::FakePi;
using testing::RecordingChannel;
using zuvo::testing::TempFolder;

bool present(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

std::vector<pid_t> detached(const FakePi& fake) {
  std::vector<pid_t> pids;
  for (const auto& r : fake.log()) {
    if (r.contains("detached")) pids.push_back(r.at("detached").get<pid_t>());
  }
  return pids;
}

TEST(ProgramEnd, StopsPiAsAStopDoesAndLeavesNothingAnyChildStarted) {
  // Pi ignores the end of its input and ends its two tools on SIGTERM.
  FakePi pi(json{{"rpc",
                  {{"ignore_eof", true},
                   {"on_start",
                    {{{"end_tools_on_signal", true}},
                     {{"detached", "group"}},
                     {{"detached", "session"}},
                     {{"log", {{"tools_up", true}}}}}}}}});
  // Another child still at work (a package command's `pi list`), deaf to SIGTERM, with a process
  // in a session of its own that is deaf to it too.
  FakePi list(json{{"version",
                    {{"actions",
                      {{{"ignore_signal", SIGTERM}},
                       {{"detached", "session"}, {"on_term", "ignore"}},
                       {{"log", {{"list_up", true}}}},
                       {{"hang", true}}}}}}});
  CommandHarness harness;
  auto pi_runtime = harness.manage(std::make_shared<pi::PiRuntime>());
  TempFolder workspace;
  auto channel = std::make_shared<RecordingChannel>();
  const json request = {{"executable", pi.executable().string()},
                        {"workspace", fs::canonical(workspace.path()).string()},
                        {"projectTrusted", true},
                        {"session", {{"mode", "noSave"}}}};
  const auto started =
      harness
          .send("pi_start", {{"request", request}, {"channel", harness.channel_argument(channel)}})
          .get();
  ASSERT_TRUE(started.ok) << started.json;
  runtime::ChildOptions options;
  options.program = list.executable();
  options.args = {"--version"};
  auto other = runtime::spawn_child(options);
  ASSERT_TRUE(other) << other.error().message();
  auto logged = [](const char* member) {
    return [member](const std::vector<json>& log) {
      for (const auto& r : log) {
        if (r.contains(member)) return true;
      }
      return false;
    };
  };
  ASSERT_TRUE(pi.wait_for_log(logged("tools_up")));
  ASSERT_TRUE(list.wait_for_log(logged("list_up")));
  pid_t pi_pid = -1;
  for (const auto& r : pi.log()) {
    if (r.contains("argv") && r.at("argv").at(0) == "--mode") pi_pid = r.at("pid").get<pid_t>();
  }
  ASSERT_GT(pi_pid, 0);
  const std::vector<pid_t> tools = detached(pi);
  const std::vector<pid_t> left_by_list = detached(list);
  ASSERT_EQ(tools.size(), 2u);
  ASSERT_EQ(left_by_list.size(), 1u);

  end_children(pi_runtime);

  // Pi: its input closed first, then SIGTERM, on which it ended both tools itself.
  bool input_closed = false;
  std::optional<json> signalled;
  std::vector<pid_t> ended_by_pi;
  for (const auto& r : pi.log()) {
    if (r.value("stdin", "") == "eof") input_closed = true;
    if (r.contains("signal") && !r.contains("tool_ended")) signalled = r;
    if (r.contains("tool_ended") && r.at("sender") == pi_pid) {
      ended_by_pi.push_back(r.at("tool_ended").get<pid_t>());
    }
  }
  EXPECT_TRUE(input_closed) << "Pi's input was not closed";
  ASSERT_TRUE(signalled) << "Pi was not sent SIGTERM";
  EXPECT_EQ(signalled->at("signal"), SIGTERM);
  EXPECT_EQ(std::set<pid_t>(ended_by_pi.begin(), ended_by_pi.end()),
            std::set<pid_t>(tools.begin(), tools.end()))
      << "Pi did not end its tools itself";
  // The other child was killed while its owner still held it, and reaped.
  auto exit = other->try_wait();
  ASSERT_TRUE(exit && *exit) << "the other child was not ended";
  EXPECT_EQ((*exit)->signal, SIGKILL);
  // Nothing is left, not even a zombie: Pi, its tools, the other child and what it started.
  for (pid_t pid : {pi_pid, other->pid(), tools[0], tools[1], left_by_list[0]}) {
    EXPECT_FALSE(present(pid)) << pid << " is left";
  }
}

}  // namespace
}  // namespace zuvo::desktop_host
