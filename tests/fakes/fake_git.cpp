// A stand-in for git. It logs how it was started (argument list, directory, GIT_OPTIONAL_LOCKS
// and the GIT_CONFIG_* variables among others) and acts out the scenario named in
// ZUVO_FAKE_GIT_SCENARIO:
//   {"runs": [{"args": [...], "actions": [...], "stdout": "...", "stderr": "...",
//              "exit_code": 0}, ...],
//    "detached_grandchild": true, "actions": [...], "stdout": "...", "stderr": "...",
//    "exit_code": 0}
// A start whose arguments include every text of an entry's "args" acts out the first such
// entry of "runs": its actions, then its texts, then its exit code. Without a matching entry,
// "config" prints nothing and exits with 1 (no name matched), "ls-files" prints nothing and
// exits with 0 (an empty index), "rev-parse" prints its working directory and a line end (the
// top of a work tree started in), and any other start (status) acts out the top-level members in
// this order:
//   "detached_grandchild"  start a grandchild in a session of its own (so a kill of git's process
//                          group misses it) that keeps stdout and stderr open and waits forever;
//                          its pid is logged as {"grandchild": pid}; the test ends it. With
//                          "stdout" or "stderr" in place of true it keeps only that stream open
//   "actions"              the shared actions of fake_common.hpp (repeat, raw_hex, signal, hang...)
//   "stdout", "stderr"     written as is
//   "exit_code"            the exit status
// Without a scenario every status prints nothing and exits with 0, like status in a clean
// repository.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_common.hpp"

namespace {

using nlohmann::json;

int act(const json& script, int default_code) {
  fake::run_actions(script.value("actions", json::array()), {});
  fake::write_stdout(script.value("stdout", std::string()));
  fake::write_stderr(script.value("stderr", std::string()));
  return script.value("exit_code", default_code);
}

// The first entry of "runs" whose "args" all appear among `args`.
const json* matching_run(const json& scenario, const std::vector<std::string>& args) {
  const auto runs = scenario.find("runs");
  if (runs == scenario.end() || !runs->is_array()) return nullptr;
  for (const json& run : *runs) {
    const json wanted = run.value("args", json::array());
    const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const json& w) {
      return w.is_string() &&
             std::find(args.begin(), args.end(), w.get<std::string>()) != args.end();
    });
    if (all) return &run;
  }
  return nullptr;
}

// The sub-command: the first argument that is neither "-c" nor the setting after it.
std::string sub_command(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-c") {
      ++i;
    } else {
      return args[i];
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  fake::Invocation invocation = fake::describe_invocation("git", argc, argv);
  fake::open_files("ZUVO_FAKE_GIT_SCENARIO", "ZUVO_FAKE_GIT_LOG");
  fake::add_logged_env(invocation.record);
  fake::log_record(invocation.record);

  const json& s = fake::scenario();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (const json* run = matching_run(s, args)) return act(*run, 0);
  const std::string command = sub_command(args);
  if (command == "config") return 1;
  if (command == "ls-files") return 0;
  if (command == "rev-parse") {
    fake::write_stdout(std::filesystem::current_path().string() + "\n");
    return 0;
  }

  const json held = s.value("detached_grandchild", json(false));
  if (held != false) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      // The stream it does not hold ends with git.
      const int released = held == "stdout" ? 2 : held == "stderr" ? 1 : -1;
      if (released >= 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, released);
      }
      fake::hang_forever();
    }
    fake::log_record({{"grandchild", pid}});
  }
  return act(s, 0);
}
