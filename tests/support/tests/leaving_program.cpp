// Tests that leave work running past their end, for the end check's own test, which runs them
// one at a time and reads what the check said. Each case is the fault the check is there for.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/runtime/timer.hpp"
#include "zuvo/testing/processes.hpp"
#include "zuvo/testing/run_on_runtime.hpp"

extern char** environ;

namespace {

pid_t start_sleeper() {
  pid_t pid = -1;
  const char* argv[] = {"/bin/sleep", "60", nullptr};
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

// The child the last test left, for the test that runs after it.
pid_t g_left = -1;
// Outlives the test that started it, as a child held by work that was never stopped would.
std::optional<zuvo::runtime::Child> g_held;

boost::asio::awaitable<void> sleep_a_minute() {
  co_await zuvo::runtime::sleep_for(std::chrono::minutes(1));
}

TEST(Leaving, AChild) { g_left = start_sleeper(); }

TEST(Leaving, AChildOfTheRuntime) {
  zuvo::runtime::ChildOptions options;
  options.program = "/bin/sleep";
  options.args = {"60"};
  auto child = zuvo::runtime::spawn_child(options);
  ASSERT_TRUE(child) << child.error().message();
  g_left = child->pid();
  g_held.emplace(std::move(*child));
}

TEST(Leaving, ATaskOnTheRuntime) { zuvo::runtime::spawn(sleep_a_minute()); }

TEST(Leaving, NothingOnceItWaitedForBoth) {
  const pid_t child = start_sleeper();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  const auto task = zuvo::runtime::spawn(sleep_a_minute());
  task.cancel();
  EXPECT_FALSE(zuvo::testing::run_on_runtime(task.join()).ok());
}

// Runs after one of the tests that leave a child: the check must have ended that child. A sleeper
// the check missed still runs far longer than this waits.
TEST(Leaving, WhatTheLastLeftIsGone) {
  ASSERT_GT(g_left, 0);
  EXPECT_TRUE(zuvo::testing::process_ends(g_left, 5000)) << "the child left behind still runs";
}

}  // namespace
