// A stand-in for git. It logs how it was started (argument list, directory, GIT_OPTIONAL_LOCKS
// and the GIT_CONFIG_* variables among others) and acts out the scenario named in
// ZUVO_FAKE_GIT_SCENARIO:
//   {"detached_grandchild": true, "actions": [...], "stdout": "...", "stderr": "...",
//    "exit_code": 0}
// in this order:
//   "detached_grandchild"  start a grandchild in a session of its own (so a kill of git's process
//                          group misses it) that keeps stdout and stderr open and waits forever;
//                          its pid is logged as {"grandchild": pid}; the test ends it
//   "actions"              the shared actions of fake_common.hpp (repeat, raw_hex, signal, hang...)
//   "stdout", "stderr"     written as is
//   "exit_code"            the exit status
// Without a scenario it prints nothing and exits with 0, like status in a clean repository.

#include <unistd.h>

#include <string>

#include "fake_common.hpp"

int main(int argc, char** argv) {
  fake::Invocation invocation = fake::describe_invocation("git", argc, argv);
  fake::open_files("ZUVO_FAKE_GIT_SCENARIO", "ZUVO_FAKE_GIT_LOG");
  fake::add_logged_env(invocation.record);
  fake::log_record(invocation.record);

  const nlohmann::json& s = fake::scenario();
  if (s.value("detached_grandchild", false)) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      fake::hang_forever();
    }
    fake::log_record({{"grandchild", pid}});
  }
  fake::run_actions(s.value("actions", nlohmann::json::array()), {});
  fake::write_stdout(s.value("stdout", std::string()));
  fake::write_stderr(s.value("stderr", std::string()));
  return s.value("exit_code", 0);
}
