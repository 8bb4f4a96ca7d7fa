// A host in miniature for the tests of how a host's end takes its children with it: starts
// `PROGRAM ARGS...` as a child the way the host does, from a thread that ends right after, waits
// until that thread is gone, prints the child's pid on a line, and then waits to be killed or for
// its standard input to end, when it exits without ending the child itself. With --also-direct it
// then also starts `OTHER OTHER_ARG` directly, as a library in the host may start a process of its
// own, with every descriptor the host has not marked close-on-exec, and prints its pid after the
// child's on the same line.
//
//   runtime-spawn-helper [--also-direct OTHER OTHER_ARG] PROGRAM [ARGS...]

#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "zuvo/runtime/child.hpp"

extern char** environ;

int main(int argc, char** argv) {
  char** other = nullptr;
  if (argc >= 4 && std::strcmp(argv[1], "--also-direct") == 0) {
    other = argv + 2;
    argv += 3;
    argc -= 3;
  }
  if (argc < 2) return 2;
  std::signal(SIGPIPE, SIG_IGN);
  std::optional<zuvo::runtime::Child> child;
  pid_t starter = 0;
  std::thread([&] {
    starter = static_cast<pid_t>(::syscall(SYS_gettid));
    zuvo::runtime::ChildOptions options;
    options.program = argv[1];
    options.args.assign(argv + 2, argv + argc);
    options.stdin_mode = zuvo::runtime::Stdio::Null;
    options.stdout_mode = zuvo::runtime::Stdio::Null;
    options.stderr_mode = zuvo::runtime::Stdio::Null;
    auto started = zuvo::runtime::spawn_child(std::move(options));
    if (started) child.emplace(std::move(*started));
  }).join();
  if (!child) return 1;
  // The join returns before the kernel has finished ending the thread, and a parent-death
  // signal tied to that thread would be sent only then: wait until the thread is gone for good.
  const std::filesystem::path task = "/proc/self/task/" + std::to_string(starter);
  while (std::filesystem::exists(task)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (other != nullptr) {
    char* other_argv[] = {other[0], other[1], nullptr};
    pid_t other_pid = 0;
    if (::posix_spawn(&other_pid, other[0], nullptr, nullptr, other_argv, environ) != 0) return 1;
    std::printf("%d %d\n", static_cast<int>(child->pid()), static_cast<int>(other_pid));
  } else {
    std::printf("%d\n", static_cast<int>(child->pid()));
  }
  std::fflush(stdout);
  for (char byte;;) {
    const ssize_t n = ::read(0, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  // Ends with the child still running, as a host whose own sweep missed it would.
  std::_Exit(0);
}
