// A host in miniature for the tests of how a host's end takes its children with it: starts
// `PROGRAM ARGS...` as a child the way the host does, from a thread that ends right after, waits
// until that thread is gone, prints the child's pid on a line, and then waits to be killed or for
// its standard input to end, when it exits without ending the child itself.
//
//   runtime-spawn-helper PROGRAM [ARGS...]

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "zuvo/runtime/child.hpp"

int main(int argc, char** argv) {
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
  std::printf("%d\n", static_cast<int>(child->pid()));
  std::fflush(stdout);
  for (char byte;;) {
    const ssize_t n = ::read(0, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  // Ends with the child still running, as a host whose own sweep missed it would.
  std::_Exit(0);
}
