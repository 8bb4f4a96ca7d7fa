// Start-up of the host against a bare WebKitGTK window that loads a trivial page: the time from
// spawning each program until it reports the first frame showing the page's root element (see
// zuvo/desktop_shell/gtk/draw_report.hpp). The two run alternately, --runs=N times each (11 by
// default) after one warm-up run each, with the same fresh data, cache and configuration folders,
// on the X display and session bus the caller provides (bench/run.sh starts Xvfb and a bus);
// medians are compared. Goal: at most 1.1. Every program and everything it started is killed and
// reaped before the next run.
//
//   startup_bench --host=PATH --bare=PATH [--runs=N] [--timeout-seconds=S]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDrawn = "zuvo-bench: drawn\n";

std::string flag(int argc, char** argv, std::string_view name, std::string fallback) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
      return std::string(arg.substr(name.size() + 1));
    }
  }
  return fallback;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Kills every process this one has become the parent of (orphans come to it as the subreaper)
// and reaps them all.
void kill_and_reap_everything() {
  for (;;) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
      if (parent == ::getpid()) ::kill(std::stoi(name), SIGKILL);
    }
    int status = 0;
    const pid_t reaped = ::waitpid(-1, &status, 0);
    if (reaped < 0 && errno == ECHILD) return;
  }
}

struct Environment {
  std::vector<std::string> entries;
  std::vector<char*> pointers;
};

Environment bench_environment(const fs::path& scratch) {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CACHE_HOME=") ||
        entry.starts_with("XDG_CONFIG_HOME=")) {
      continue;
    }
    env.entries.emplace_back(entry);
  }
  for (const char* name : {"data", "cache", "config"}) {
    fs::create_directories(scratch / name);
  }
  env.entries.push_back("XDG_DATA_HOME=" + (scratch / "data").string());
  env.entries.push_back("XDG_CACHE_HOME=" + (scratch / "cache").string());
  env.entries.push_back("XDG_CONFIG_HOME=" + (scratch / "config").string());
  env.entries.push_back("ZUVO_BENCH_REPORT_DRAWN=1");
  for (auto& entry : env.entries) env.pointers.push_back(entry.data());
  env.pointers.push_back(nullptr);
  return env;
}

// Milliseconds from the spawn of `program` to its report of the drawn page; none when it ended
// or stayed silent for `timeout`.
std::optional<double> time_one_start(const std::string& program, Environment& env,
                                     std::chrono::seconds timeout) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};

  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env.pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
    return std::nullopt;
  }

  std::optional<double> took;
  std::string seen;
  const auto deadline = start + timeout;
  while (!took) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipe_fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the program ended without drawing
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(kDrawn) != std::string::npos) {
      took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    } else if (seen.size() > 65536) {
      seen.erase(0, seen.size() - kDrawn.size());
    }
  }
  ::close(pipe_fds[0]);
  ::kill(-pid, SIGKILL);
  kill_and_reap_everything();
  if (!took) {
    std::fprintf(stderr, "%s did not report a drawn page; its standard error ended with:\n%s\n",
                 program.c_str(), seen.substr(seen.size() > 2000 ? seen.size() - 2000 : 0).c_str());
  }
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string host = flag(argc, argv, "--host", "");
  const std::string bare = flag(argc, argv, "--bare", "");
  const int runs = std::max(1, std::stoi(flag(argc, argv, "--runs", "11")));
  const std::chrono::seconds timeout(std::stoi(flag(argc, argv, "--timeout-seconds", "60")));
  if (host.empty() || bare.empty()) {
    std::fprintf(stderr, "usage: startup_bench --host=PATH --bare=PATH [--runs=N]\n");
    return 2;
  }
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "startup_bench needs an X display (bench/run.sh starts one)\n");
    return 2;
  }
  // Orphaned web and network processes come back to this process, so each run can wait for all
  // of them to be gone.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  char pattern[] = "/tmp/zuvo-startup-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path scratch(pattern);
  Environment env = bench_environment(scratch);

  std::vector<double> ours;
  std::vector<double> theirs;
  bool failed = false;
  for (int i = -1; i < runs && !failed; ++i) {
    const auto a = time_one_start(host, env, timeout);
    const auto b = time_one_start(bare, env, timeout);
    if (!a || !b) {
      failed = true;
    } else if (i >= 0) {  // the first round only warms caches
      ours.push_back(*a);
      theirs.push_back(*b);
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  if (failed) return 1;

  const double host_ms = median(ours);
  const double bare_ms = median(theirs);
  std::printf("startup host to drawn shell: median %.1f ms over %d runs\n", host_ms, runs);
  std::printf("startup bare WebKitGTK page: median %.1f ms over %d runs\n", bare_ms, runs);
  std::printf("startup: ratio %.2f (goal <= 1.1)\n", host_ms / bare_ms);
  return 0;
}
