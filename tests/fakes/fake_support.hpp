#pragma once
// What tests that start the fakes share: a launcher that hands a fake its settings through the
// environment of the child alone, and checks that a fake and everything it started have ended.

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// Where a fake's settings (its scenario and its log) reach it.
enum class Settings {
  // The test program's own environment, while the test holds them: only while
  // no child is being started.
  ProcessEnvironment,
  // Only the environment of the child that a launcher (below) starts.
  Launcher,
};

// Writes an executable script at `launcher` that starts `program` with its arguments and with
// `env` added to its environment. Started in place of the fake, it keeps the fake's pid and
// process group; the test program's own environment is never changed. The file is opened with
// close-on-exec, so no child started meanwhile keeps it open for writing.
inline bool write_launcher(const std::filesystem::path& launcher,
                           const std::filesystem::path& program,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  std::string script = "#!/bin/sh\n";
  for (const auto& [name, value] : env) script += "export " + name + "=" + quoted(value) + "\n";
  script += "exec " + quoted(program.string()) + " \"$@\"\n";
  const int fd = ::open(launcher.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < script.size()) {
    const ssize_t n = ::write(fd, script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == script.size();
}

// Waits until the process `pid` has ended (a zombie counts), for at most `timeout_ms`.
inline bool process_ends(pid_t pid, int timeout_ms = 10'000) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd ready{fd, POLLIN, 0};
  int polled;
  while ((polled = ::poll(&ready, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  return polled == 1;
}

// The processes of the process group `pgid` that are still running (zombies do not count).
inline std::vector<pid_t> running_members(pid_t pgid) {
  std::vector<pid_t> members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid pgrp ...": the command name may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    long pgrp = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
  }
  return members;
}

}  // namespace fake
