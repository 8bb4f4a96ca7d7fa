#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/store_fixture.hpp"
#include "zuvo/desktop_host/workspace/git_status.hpp"

namespace zuvo::desktop_host::workspace {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kNotARepository = "该项目不是可读取的 Git 仓库，请先初始化仓库后重试。";
constexpr std::string_view kTooLong = "Git 状态结果超出安全长度，请缩小仓库范围后重试。";

// Runs a shell command line of the test itself (never built from outside input).
void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// Waits until the process `pid` has ended (a zombie counts), for at most 10 s.
bool process_ends(pid_t pid) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ready{fd, POLLIN, 0};
  const int polled = ::poll(&ready, 1, 10'000);
  ::close(fd);
  return polled == 1;
}

class GitStatus : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    project_ = work_.path() / "project";
    fs::create_directory(project_);
    project_id_ = open_project(project_);
  }

  CommandReply status(testing::CommandHarness& harness) {
    return harness.call("git_status", {{"request", {{"projectId", project_id_}}}});
  }

  fs::path project_;
  std::string project_id_;
};

// The real git found on PATH, through the host's own command table.
TEST_F(GitStatus, RealGitReportsACleanAndADirtyRepositoryAndRefusesAPlainFolder) {
  EXPECT_EQ(error_message(status(harness_)), kNotARepository);

  sh("git init -q '" + project_.string() + "'");
  auto clean = status(harness_);
  ASSERT_TRUE(clean.ok) << clean.json;
  EXPECT_EQ(clean.json, R"({"clean":true,"records":[],"truncated":false})");

  std::ofstream(project_ / "new file.txt") << "x";
  auto dirty = ok(status(harness_));
  EXPECT_EQ(dirty, json::parse(R"({"clean":false,"records":["? new file.txt"],"truncated":false})"));
}

TEST_F(GitStatus, ARepositoryCannotMakeStatusRunItsFsmonitorCommand) {
  sh("git init -q '" + project_.string() + "'");
  const fs::path marker = work_.path() / "monitor-ran";
  const fs::path hook = work_.path() / "monitor.sh";
  std::ofstream(hook) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 1\n";
  fs::permissions(hook, fs::perms::owner_all);
  sh("git -C '" + project_.string() + "' config core.fsmonitor '" + hook.string() + "'");
  // Plain git status runs it: the repository really asks for it.
  sh("git -C '" + project_.string() + "' status --porcelain=v2 >/dev/null 2>&1");
  ASSERT_TRUE(fs::exists(marker));
  fs::remove(marker);

  ASSERT_TRUE(status(harness_).ok);
  EXPECT_FALSE(fs::exists(marker)) << "the repository's fsmonitor command ran";
}

// The fake git, run through a table of its own with the real command's body.
class FakeGitStatus : public GitStatus {
 protected:
  void SetUp() override {
    GitStatus::SetUp();
    scenario_ = work_.path() / "scenario.json";
    log_ = work_.path() / "git.log";
    // Set while no child is being started; each spawn reads the environment.
    ::setenv("ZUVO_FAKE_GIT_SCENARIO", scenario_.c_str(), 1);
    ::setenv("ZUVO_FAKE_GIT_LOG", log_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZUVO_FAKE_GIT_SCENARIO");
    ::unsetenv("ZUVO_FAKE_GIT_LOG");
    StoreFixture::TearDown();
  }

  static Command command(GitExecutable executable, std::chrono::milliseconds limit) {
    return make_command<store::DesktopStore, GitStatusRequest>(
        "git_status",
        [executable, limit](CommandInput<store::DesktopStore, GitStatusRequest> input) {
          return git_status_with_executable(std::move(input.state), std::move(input.request),
                                            executable, limit);
        },
        {.read_request = &read_git_status_request});
  }

  CommandReply run(const json& scenario, std::chrono::milliseconds limit = kGitTimeLimit) {
    std::ofstream(scenario_) << scenario.dump();
    const Command table[] = {command(GitExecutable{ZUVO_FAKE_GIT, std::nullopt}, limit)};
    testing::CommandHarness harness(table);
    harness.manage(store_);
    return status(harness);
  }

  std::vector<json> log() {
    std::vector<json> records;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    return records;
  }

  fs::path scenario_;
  fs::path log_;
};

json repeat(const char* stream, const std::string& text, std::size_t count) {
  return {{"repeat", {{"stream", stream}, {"text", text}, {"count", count}}}};
}

TEST_F(FakeGitStatus, StartsGitWithItsArgumentsDirectoryAndEnvironment) {
  ASSERT_TRUE(run(json::object()).ok);
  auto records = log();
  ASSERT_EQ(records.size(), 1u);
  const json& start = records[0];
  EXPECT_EQ(start["argv"], json::array({"status", "--porcelain=v2"}));
  EXPECT_EQ(start["cwd"], project_.string());
  EXPECT_EQ(start["stdin"], "null");
  EXPECT_EQ(start["env"]["GIT_OPTIONAL_LOCKS"], "0");
  EXPECT_EQ(start["env"]["GIT_CONFIG_COUNT"], "1");
  EXPECT_EQ(start["env"]["GIT_CONFIG_KEY_0"], "core.fsmonitor");
  EXPECT_EQ(start["env"]["GIT_CONFIG_VALUE_0"], "false");
}

TEST_F(FakeGitStatus, OutputLimitsLinesAndExitStatusDecideTheAnswer) {
  const std::string line4095(4'095, 'l');
  struct Case {
    const char* name;
    json scenario;
    std::string_view message;     // empty: success with `records`
    std::vector<std::string> records = {};
    std::size_t record_count = 0;  // checked instead of `records` when set
  };
  const Case cases[] = {
      {"stdout of exactly 262,144 bytes",
       {{"actions", {repeat("stdout", line4095 + "\n", 64)}}}, "", {}, 64},
      {"stdout of 262,145 bytes",
       {{"actions", {repeat("stdout", line4095 + "\n", 64)}}, {"stdout", "x"}}, kTooLong},
      {"stderr of exactly 262,144 bytes",
       {{"actions", {repeat("stderr", "e", 262'144)}}}, "", {}},
      {"stderr of 262,145 bytes", {{"actions", {repeat("stderr", "e", 262'145)}}}, kTooLong},
      {"too long is decided before the exit status",
       {{"actions", {repeat("stderr", "e", 262'145)}}, {"exit_code", 1}}, kTooLong},
      {"line of 4,096 bytes", {{"stdout", std::string(4'096, 'l') + "\n"}}, "", {}, 1},
      {"line of 4,097 bytes", {{"stdout", std::string(4'097, 'l')}},
       "Git 状态单项超出安全长度，无法安全展示。"},
      {"2,000 lines", {{"actions", {repeat("stdout", "? f\n", 2'000)}}}, "", {}, 2'000},
      {"2,001 lines", {{"actions", {repeat("stdout", "? f\n", 2'001)}}},
       "Git 状态项目过多，请缩小仓库范围后重试。"},
      {"CRLF line ends", {{"stdout", "? a\r\n? b\r\n"}}, "", {"? a", "? b"}},
      {"no final line end, empty and CR-holding lines kept",
       {{"stdout", "a\n\nb\rc\nlast"}}, "", {"a", "", "b\rc", "last"}},
      {"a lone CR at the very end is text", {{"stdout", "a\r"}}, "", {"a\r"}},
      {"invalid UTF-8", {{"actions", {{{"raw_hex", "3f 20 ff 0a"}}}}},
       "Git 状态输出不是有效文本，无法安全展示。"},
      {"exit 1", {{"stdout", "? a\n"}, {"exit_code", 1}}, kNotARepository},
      {"ended by a signal", {{"actions", {{{"signal", 9}}}}}, kNotARepository},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = run(c.scenario);
    if (!c.message.empty()) {
      EXPECT_EQ(error_message(reply), c.message);
      EXPECT_EQ(json::parse(reply.json)["retryable"], false);
      continue;
    }
    auto value = ok(reply);
    if (c.record_count > 0) {
      EXPECT_EQ(value["records"].size(), c.record_count);
    } else {
      EXPECT_EQ(value["records"], json(c.records));
      EXPECT_EQ(value["clean"], c.records.empty());
    }
    EXPECT_EQ(value["truncated"], false);
  }
}

TEST_F(FakeGitStatus, NoGitOnTheSearchPathCannotBeStarted) {
  const fs::path empty = work_.path() / "empty-bin";
  fs::create_directory(empty);
  const Command table[] = {
      command(GitExecutable{"git", empty.string() + ":relative:"}, kGitTimeLimit)};
  testing::CommandHarness harness(table);
  harness.manage(store_);
  auto reply = status(harness);
  EXPECT_EQ(error_message(reply), "无法启动系统 Git，请确认 Git 已安装后重试。");
  EXPECT_EQ(json::parse(reply.json)["retryable"], false);
}

TEST_F(FakeGitStatus, ASleeperIsKilledAtTheTimeLimitEvenWhenAGrandchildHoldsThePipe) {
  const auto started = std::chrono::steady_clock::now();
  auto reply = run({{"detached_grandchild", true}, {"actions", {{{"hang", true}}}}});
  const auto took = std::chrono::steady_clock::now() - started;
  auto records = log();
  ASSERT_EQ(records.size(), 2u);
  const pid_t git = records[0]["pid"];
  const pid_t grandchild = records[1]["grandchild"];
  ::kill(grandchild, SIGKILL);

  EXPECT_EQ(error_message(reply), "Git 状态检查超时，请稍后重试。");
  EXPECT_EQ(json::parse(reply.json)["retryable"], true);
  EXPECT_GE(took, std::chrono::seconds(5));
  EXPECT_LT(took, std::chrono::milliseconds(6'500));
  EXPECT_TRUE(process_ends(git));
}

TEST_F(FakeGitStatus, AGrandchildHoldingThePipeAfterGitExitedDoesNotHoldTheReply) {
  const auto started = std::chrono::steady_clock::now();
  auto reply = run({{"detached_grandchild", true}, {"stdout", "? a\n"}});
  const auto took = std::chrono::steady_clock::now() - started;
  auto records = log();
  ASSERT_EQ(records.size(), 2u);
  ::kill(static_cast<pid_t>(records[1]["grandchild"]), SIGKILL);
  // The stream never ended, so the output cannot be known to be whole.
  EXPECT_EQ(error_message(reply), "读取 Git 状态失败，请稍后重试。");
  EXPECT_LT(took, kGitTimeLimit);
}

}  // namespace
}  // namespace zuvo::desktop_host::workspace
