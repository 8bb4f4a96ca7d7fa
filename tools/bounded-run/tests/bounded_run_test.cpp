// bounded-run stands between ctest and every test: a test that hangs must fail by its time limit
// with its name, and nothing a test started may outlive it, even a process that detached itself.
//
// Each case runs a shell script under bounded-run. Every process of the script inherits the
// write end of a pipe as descriptor 3, and the script writes "ready" to it once everything it
// starts is running; the read end sees its end only when the last process holding the pipe has
// ended, which is how a case knows that nothing was left.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bounded_run_program.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace {

struct Outcome {
  int status = -1;            // bounded-run's exit status
  std::string errors;         // what it wrote on standard error
  bool nothing_left = false;  // every process of the script has ended
};

class ScriptRun {
 public:
  ScriptRun(std::vector<std::string> options, const std::string& script) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_end_ = ends[0];
    std::vector<std::string> args{zuvo::tools::bounded_run_program};
    args.insert(args.end(), options.begin(), options.end());
    for (const char* word : {"--", "/bin/sh", "-c"}) args.emplace_back(word);
    args.push_back(script);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) throw std::runtime_error("cannot start bounded-run");
  }

  ~ScriptRun() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(read_end_);
  }

  // Waits for the script's "ready" line.
  bool ready() {
    std::string line;
    char c;
    while (line.size() < 16 && wait_readable(10'000) && ::read(read_end_, &c, 1) == 1) {
      if (c == '\n') return line == "ready";
      line += c;
    }
    return false;
  }

  void signal(int number) { ::kill(pid_, number); }

  Outcome finish() {
    Outcome outcome;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd ended{pidfd, POLLIN, 0};
    if (pidfd >= 0 && ::poll(&ended, 1, 30'000) == 1) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      reaped_ = true;
      outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (pidfd >= 0) ::close(pidfd);
    // The end of the pipe: nobody holds its write end any more.
    char rest[64];
    ssize_t n = 1;
    while (n > 0 && wait_readable(10'000)) n = ::read(read_end_, rest, sizeof rest);
    outcome.nothing_left = n == 0;
    std::ifstream in(dir_ / "stderr");
    outcome.errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return outcome;
  }

 private:
  bool wait_readable(int timeout_ms) {
    pollfd readable{read_end_, POLLIN, 0};
    return ::poll(&readable, 1, timeout_ms) == 1;
  }

  zuvo::testing::TempFolder dir_;
  int read_end_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A child that leaves the script's session and group and ignores SIGTERM, as a daemon that
// escaped its test would; only SIGKILL stops it.
constexpr const char* kDetachedStubborn = "setsid sh -c 'trap \"\" TERM; exec sleep 1000' & ";

TEST(BoundedRun, PassesTheProgramsStatusOn) {
  struct Case {
    const char* name;
    const char* script;
    int status;
  };
  const Case cases[] = {
      {"success", "exit 0", 0},
      {"failure", "exit 3", 3},
      {"killed by a signal", "kill -KILL $$", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRun run({"--timeout", "60"}, c.script);
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_TRUE(outcome.nothing_left);
    EXPECT_EQ(outcome.errors, "");
  }
}

TEST(BoundedRun, StopsAProgramWithoutEndAtItsTimeoutAndEverythingItStarted) {
  ScriptRun run({"--timeout", "2", "--grace", "0.5", "--name", "Hangs.OnPurpose"},
                std::string(kDetachedStubborn) + "sleep 1000 & echo ready >&3; wait");
  ASSERT_TRUE(run.ready());
  const Outcome outcome = run.finish();
  EXPECT_EQ(outcome.status, 124);
  EXPECT_TRUE(outcome.nothing_left);
  EXPECT_NE(outcome.errors.find("bounded-run: Hangs.OnPurpose: no end after 2 s"),
            std::string::npos)
      << outcome.errors;
  EXPECT_NE(outcome.errors.find("sleep 1000"), std::string::npos) << outcome.errors;
}

TEST(BoundedRun, StopsAndNamesWhatAProgramLeftRunningAfterItsEnd) {
  ScriptRun run({"--timeout", "60", "--grace", "0.5", "--name", "Leaves.AChild"},
                std::string(kDetachedStubborn) + "echo ready >&3; exit 0");
  ASSERT_TRUE(run.ready());
  const Outcome outcome = run.finish();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.nothing_left);
  EXPECT_NE(outcome.errors.find("bounded-run: Leaves.AChild: ended but left 1 process(es)"),
            std::string::npos)
      << outcome.errors;
  EXPECT_NE(outcome.errors.find("sleep 1000"), std::string::npos) << outcome.errors;
}

TEST(BoundedRun, StopsEverythingWhenItIsItselfTerminated) {
  ScriptRun run({"--timeout", "60", "--grace", "0.5"},
                std::string(kDetachedStubborn) + "sleep 1000 & echo ready >&3; wait");
  ASSERT_TRUE(run.ready());
  run.signal(SIGTERM);
  const Outcome outcome = run.finish();
  EXPECT_EQ(outcome.status, 128 + SIGTERM);
  EXPECT_TRUE(outcome.nothing_left);
}

TEST(BoundedRun, NamesNothingWhenWhatTheProgramLeftEndsWithinTheGrace) {
  // The child reads a pipe that only the program writes, so it ends right after the program,
  // as a child reading the standard output of an ended test does.
  ScriptRun run({"--timeout", "60", "--grace", "10"},
                "d=$(mktemp -d); mkfifo \"$d/f\"; (read x <\"$d/f\"; rm -r \"$d\") & "
                "exec 4>\"$d/f\"; echo ready >&3; exit 0");
  ASSERT_TRUE(run.ready());
  const Outcome outcome = run.finish();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.nothing_left);
  EXPECT_EQ(outcome.errors, "");
}

TEST(BoundedRun, LeavesNoEndedProcessUnreaped) {
  // A child forked by a thread passes to bounded-run only as the last thread of its parent ends,
  // which may come after bounded-run last looked at what runs while it stopped them all. Were it
  // not reaped, it would pass on unreaped to bounded-run's parent: here this test, which takes
  // orphans for the purpose. Without the last reap, most rounds left one.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string threaded_forker =
      "exec python3 -c 'import os, subprocess, threading, time\n"
      "def start():\n"
      "    subprocess.Popen([\"sleep\", \"1000\"])\n"
      "    os.write(3, b\"ready\\n\")\n"
      "    time.sleep(1000)\n"
      "threading.Thread(target=start, daemon=True).start()\n"
      "time.sleep(1000)'";
  for (int round = 0; round < 5; ++round) {
    ScriptRun run({"--timeout", "60", "--grace", "0.5"}, threaded_forker);
    ASSERT_TRUE(run.ready());
    run.signal(SIGTERM);
    const Outcome outcome = run.finish();
    EXPECT_EQ(outcome.status, 128 + SIGTERM) << outcome.errors;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "round " << round;
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
