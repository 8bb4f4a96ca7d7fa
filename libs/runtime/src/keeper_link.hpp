#pragma once
// The host's side of its child keeper (keeper/child_keeper.cpp), the process that starts every
// child of the host, reaps it, and ends whatever is left below it when the host has gone.
//
// - The keeper is started on first use, from the program beside the running executable or else
//   the one this tree's build made.
// - start_process() blocks its caller until the child runs the program or failed to: as long as
//   a fork and an exec take.
// - Each child's end is handed to its ExitSink, on the link's own reader thread.
// - Should the keeper end while the host runs (killed outright), its children die with it (a
//   parent-death signal), every child not yet reaped is told that waiting for it failed, and the
//   next start begins with a new keeper.
// Thread: any.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "zuvo/core/result.hpp"

namespace zuvo::runtime::detail {

// What the child is to be. The pointers must stay valid until start_process() returns.
struct StartPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;              // null-terminated
  char* const* envp = nullptr;              // null-terminated
  const char* working_directory = nullptr;  // none: the host's
  // The descriptor to put at 0, 1 and 2, or -1 for the host's own stream there.
  int stdio[3] = {-1, -1, -1};
};

class ExitSink {
 public:
  virtual ~ExitSink() = default;
  // The child has ended and was reaped (its wait status as waitpid gives it), or the keeper has
  // gone and nothing more will be known of it.
  virtual void on_exit(core::Result<int, std::error_code> status) = 0;
};

struct StartedProcess {
  pid_t pid = 0;
  std::uint64_t id = 0;  // names the child to signal_process()
};

// Starts the child in a process group of its own, with the default action for every signal, no
// blocked signal, no descriptor beyond the three standard ones, and SIGKILL should its keeper
// end. `sink` is told of its end and is kept until then. The error is the first failing step's
// errno.
core::Result<StartedProcess, std::error_code> start_process(const StartPlan& plan,
                                                            std::shared_ptr<ExitSink> sink);

// Sends `sig` to the process group of child `id` and to the child itself while it runs, and to
// what is left of its group after its end, as far as the keeper can tell the group is still the
// child's. Fails only when the keeper cannot be told (it has gone, and the child with it).
core::Result<void, std::error_code> signal_process(std::uint64_t id, int sig);

// Child `id` has ended and nothing more will be asked of it.
void forget_process(std::uint64_t id);

// Has the keeper end every process below it, as it does when the host ends, and waits at most
// `limit` until it has ended itself. True when it has (or none ran).
bool end_keeper(std::chrono::milliseconds limit);

// The keeper's pid while one runs.
std::optional<pid_t> running_keeper();

}  // namespace zuvo::runtime::detail
