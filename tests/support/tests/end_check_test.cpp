#include <stdio.h>
#include <sys/wait.h>

#include <array>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

struct Finished {
  int status = -1;
  std::string output;
};

// Runs one case of the program of leaving tests (built beside this one) and waits for its end.
Finished run_leaving(const std::string& filter) {
  const auto program =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "end-check-leaving-program";
  const std::string command = program.string() + " --gtest_filter=" + filter + " 2>&1";
  Finished run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) run.output += buffer.data();
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct Case {
  const char* filter;  // the tests to run, in the order they are declared
  const char* failed;  // the test the check fails; empty when it must fail none
  const char* said;    // what the check says of it
};

TEST(EndCheck, FailsTheTestThatLeftAChildOrATaskRunningByNameAndEndsTheChild) {
  const Case cases[] = {
      {"Leaving.AChild:Leaving.WhatTheLastLeftIsGone", "Leaving.AChild",
       "Leaving.AChild left child "},
      {"Leaving.AChildOfTheRuntime:Leaving.WhatTheLastLeftIsGone", "Leaving.AChildOfTheRuntime",
       "Leaving.AChildOfTheRuntime left child "},
      {"Leaving.ATaskOnTheRuntime", "Leaving.ATaskOnTheRuntime",
       "Leaving.ATaskOnTheRuntime left 1 task(s) running"},
      {"Leaving.NothingOnceItWaitedForBoth", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const Finished run = run_leaving(c.filter);
    const bool leaves = *c.failed != '\0';
    EXPECT_EQ(run.status, leaves ? 1 : 0) << run.output;
    if (leaves) {
      EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
      EXPECT_NE(run.output.find(std::string("[  FAILED  ] ") + c.failed), std::string::npos)
          << run.output;
    } else {
      EXPECT_EQ(run.output.find("left"), std::string::npos) << run.output;
    }
    if (std::string(c.filter).find("WhatTheLastLeftIsGone") != std::string::npos) {
      EXPECT_NE(run.output.find("[       OK ] Leaving.WhatTheLastLeftIsGone"), std::string::npos)
          << run.output;
    }
  }
}

}  // namespace
