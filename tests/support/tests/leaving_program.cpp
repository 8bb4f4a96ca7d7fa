// Tests that leave work running past their end, for the end check's own test, which runs them
// one at a time and reads what the check said. Each case is the fault the check is there for.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "zuvo/runtime/task.hpp"
#include "zuvo/runtime/timer.hpp"
#include "zuvo/testing/run_on_runtime.hpp"

extern char** environ;

namespace {

pid_t start_sleeper() {
  pid_t pid = -1;
  const char* argv[] = {"sleep", "60", nullptr};
  EXPECT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

boost::asio::awaitable<void> sleep_a_minute() {
  co_await zuvo::runtime::sleep_for(std::chrono::minutes(1));
}

TEST(Leaving, AChild) { start_sleeper(); }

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

}  // namespace
