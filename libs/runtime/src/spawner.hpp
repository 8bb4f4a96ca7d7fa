#pragma once
// The one thread that forks every child process.
//
// - A child is told to die with the host (a parent-death signal), and Linux sends that signal
//   when the *thread* that forked the child ends, not the process. So no runtime worker, pool
//   thread or test thread may fork: a child it forked would be killed when that thread ends.
//   This thread is started on first use and lives until the process ends.
// - start() blocks its caller until the child has replaced itself with the program (or failed
//   to): as long as a fork and an exec take, like posix_spawn.
// - The child runs only system calls between the fork and the exec; everything it needs is
//   prepared by the caller first.
// Thread: start() from any thread.

#include <sys/types.h>

#include <system_error>

#include "zuvo/core/result.hpp"

namespace zuvo::runtime::detail {

// What the child does between the fork and the exec. The pointers must stay valid until start()
// returns.
struct StartPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* working_directory = nullptr;  // none: the host's
  // The descriptor to put at 0, 1 and 2, or -1 to leave the host's own stream there.
  int stdio[3] = {-1, -1, -1};
};

// Starts the child in a process group of its own with the parent-death signal SIGKILL, the
// default action for every signal the host handles or ignores, no blocked signal, and no
// descriptor beyond the three standard ones. The error is the first failing step's errno.
core::Result<pid_t, std::error_code> start_process(const StartPlan& plan);

}  // namespace zuvo::runtime::detail
