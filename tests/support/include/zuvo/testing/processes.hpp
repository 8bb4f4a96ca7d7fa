#pragma once
// The processes a test started: the children of the test program and of its child keeper as /proc
// shows them, waiting for one to end, and killing what is left.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "zuvo/runtime/child.hpp"

namespace zuvo::testing {

// One process as /proc/<pid>/stat gives it.
struct ProcessEntry {
  pid_t pid = 0;
  std::string command;  // the name in parentheses
  char state = 0;       // 'Z' for a zombie
  pid_t parent = 0;
  pid_t group = 0;
};

// Every process of the system, read from /proc; a process that ends during the scan is skipped.
inline std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> out;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid pgrp ...": the command name may hold spaces and parentheses.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ProcessEntry process;
    process.pid = static_cast<pid_t>(std::stol(name));
    process.command = line.substr(open + 1, close - open - 1);
    long parent = 0;
    long group = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &process.state, &parent, &group) !=
        3) {
      continue;
    }
    process.parent = static_cast<pid_t>(parent);
    process.group = static_cast<pid_t>(group);
    out.push_back(std::move(process));
  }
  return out;
}

// What this program started, zombies included (a child nobody has reaped is still one the test
// left behind): its own children but the child keeper, and the keeper's children, which are the
// children the runtime started and whatever came back to the keeper as its parent ended.
inline std::vector<ProcessEntry> started_processes() {
  std::vector<ProcessEntry> started;
  const pid_t self = ::getpid();
  const pid_t keeper = runtime::child_keeper_pid().value_or(0);
  for (auto& process : all_processes()) {
    if (process.pid == keeper) continue;
    if (process.parent == self || (keeper != 0 && process.parent == keeper)) {
      started.push_back(std::move(process));
    }
  }
  return started;
}

// The processes of the process group `group` that are still running (zombies do not count).
inline std::vector<pid_t> running_members(pid_t group) {
  std::vector<pid_t> members;
  for (const auto& process : all_processes()) {
    if (process.group == group && process.state != 'Z' && process.state != 'X') {
      members.push_back(process.pid);
    }
  }
  return members;
}

// Kills `child` with its process group (every child the runtime starts leads one). A child of
// this program is not reaped, so its number cannot name another process meanwhile; one of the
// keeper's is reaped by the keeper alone, which reaps it only once it has ended.
inline void kill_with_group(pid_t child) {
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
}

// Kills every process this program started with its process group.
inline void kill_children() {
  for (const auto& child : started_processes()) kill_with_group(child.pid);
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

}  // namespace zuvo::testing
