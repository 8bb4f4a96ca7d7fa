#pragma once
// Child processes: started by absolute path with an argument vector (never through a shell), in a
// process group of their own, with the broken-pipe signal back at its default and no descriptor
// of the host other than the three standard streams. Dropping a Child kills its process group and
// has it reaped, so no path leaves a process running or a zombie.
// - Every child is started, and reaped, by the host's child keeper: a process of its own that is
//   also where every orphan below the children goes (a child subreaper), also one in a group or
//   session of its own, as Pi starts its tools.
// - When the host ends, however it ends, the keeper sends SIGTERM to every process still below it
//   (a Pi ends its own tools then), gives them two seconds, and kills what is left.
// - kill_all_children() ends the children still running before a normal end of the program.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/runtime/pipe.hpp"
#include "zuvo/runtime/waker.hpp"

namespace zuvo::runtime {

enum class Stdio {
  Null,     // the null device
  Piped,    // a pipe to the host
  Inherit,  // the host's own stream
};

struct ChildOptions {
  std::filesystem::path program;  // must be absolute; passed as argv[0] too
  std::vector<std::string> args;  // argv[1...]
  std::optional<std::filesystem::path> working_directory;  // none: the host's
  // Added to the host's environment; a name given here replaces the host's value.
  std::vector<std::pair<std::string, std::string>> env;
  Stdio stdin_mode = Stdio::Null;
  Stdio stdout_mode = Stdio::Piped;
  Stdio stderr_mode = Stdio::Piped;
};

// How a child ended: an exit code after a normal exit, or the signal that ended it.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;

  bool success() const { return code.has_value() && *code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

using ExitResult = core::Result<ExitStatus, std::error_code>;

namespace detail {
struct ChildState;
}

class Child;

// Select source: ready once the child has exited (and been reaped), or its keeper has gone.
class ExitSource {
 public:
  using Output = ExitResult;
  std::optional<Output> poll() const;
  Subscription subscribe(std::shared_ptr<Waker> waker) const;

 private:
  friend class Child;
  explicit ExitSource(std::shared_ptr<detail::ChildState> st) : state_(std::move(st)) {}
  std::shared_ptr<detail::ChildState> state_;
};

// A started child. Move-only.
// Thread: any; the exit status and kill are guarded inside, pipes are used by one task each.
class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  ~Child();

  pid_t pid() const;

  // The host's ends of piped streams; each can be taken once (none when not piped).
  std::optional<PipeWriter> take_stdin();
  std::optional<PipeReader> take_stdout();
  std::optional<PipeReader> take_stderr();

  // Sends the kill signal to the child's process group and the child without waiting. After the
  // child's end it still reaches what is left of its group (a grandchild holding its output
  // open), but never a group that is no longer the child's.
  core::Result<void, std::error_code> kill() const;

  // The same with SIGTERM, which a program may take to end what it started itself.
  core::Result<void, std::error_code> terminate() const;

  // Waits for the exit; the status is kept, so later waits answer at once.
  boost::asio::awaitable<ExitResult> wait() const;

  // The exit status when the child has already exited, without waiting.
  std::optional<ExitResult> try_wait() const;

  ExitSource exit_source() const { return ExitSource(state_); }

 private:
  friend core::Result<Child, std::error_code> spawn_child(ChildOptions options);
  explicit Child(std::shared_ptr<detail::ChildState> st);
  void release();

  std::shared_ptr<detail::ChildState> state_;
  std::optional<PipeWriter> stdin_;
  std::optional<PipeReader> stdout_;
  std::optional<PipeReader> stderr_;
};

// Starts a child. Fails with the system error when the program is not absolute (EINVAL), cannot
// be started, or a pipe cannot be made. Needs the task runtime (made on first use).
core::Result<Child, std::error_code> spawn_child(ChildOptions options);

// For the end of the program: kills the process group of every child not yet reaped, whoever
// holds it, and waits until each has been reaped (a killed child ends at once). Children whose
// pid is in `spared` are left alone, for their owners to end in their own way. Gives how many
// were killed. Children started meanwhile may be missed; they still die with the host.
std::size_t kill_all_children(std::span<const pid_t> spared = {});

// For the very end of the program, once no child is wanted any more: has the child keeper end
// every process still below it, as it does when the host ends (SIGTERM, two seconds' grace,
// SIGKILL), and waits until it has, so that nothing is left when the program ends. True when it
// ended within `limit`. A child started later gets a new keeper.
bool end_child_keeper(std::chrono::milliseconds limit);

// The child keeper's pid while one runs (it starts with the first child).
std::optional<pid_t> child_keeper_pid();

}  // namespace zuvo::runtime
