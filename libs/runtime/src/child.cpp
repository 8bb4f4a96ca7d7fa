#include "zuvo/runtime/child.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>
#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "spawner.hpp"
#include "zuvo/runtime/runtime.hpp"

extern char** environ;

namespace zuvo::runtime {

namespace detail {

// The exit side of a child. Every waitid and every kill happens under `mutex`, so a kill can
// never reach a process group after its leader was reaped (its id could then be reused).
// Thread: any.
struct ChildState : std::enable_shared_from_this<ChildState> {
  ChildState(pid_t p, Executor ex) : pid(p), pidfd(std::move(ex)) {}

  void try_reap_locked() {
    if (reaped) return;
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd.native_handle()), &info, WEXITED | WNOHANG);
    } while (rc == -1 && errno == EINTR);
    if (rc == -1) {
      // The process is no longer ours to wait for; treat it as gone so nothing signals its id.
      result = ExitResult(core::err(std::error_code(errno, std::system_category())));
      mark_reaped_locked();
      return;
    }
    if (info.si_pid == 0) return;
    if (info.si_code == CLD_EXITED) {
      result = ExitResult(ExitStatus{info.si_status, std::nullopt});
    } else {
      result = ExitResult(ExitStatus{std::nullopt, info.si_status});
    }
    mark_reaped_locked();
  }

  // The pidfd is of no further use once the exit is reaped. Closing it also ends a watch whose
  // readiness edge came before the watch was armed: that watch would otherwise wait forever,
  // keeping this state and the descriptor alive.
  void mark_reaped_locked() {
    reaped = true;
    boost::system::error_code ignored;
    pidfd.close(ignored);
  }

  void watch_locked() {
    if (watching || reaped) return;
    watching = true;
    pidfd.async_wait(
        boost::asio::posix::stream_descriptor::wait_read,
        [self = shared_from_this()](boost::system::error_code ec) { self->on_ready(ec); });
    // The reactor reports readiness as an edge: an exit that came before the wait was armed is
    // never reported to it, so look once more now that it is.
    try_reap_locked();
  }

  void on_ready(boost::system::error_code ec) {
    std::vector<std::shared_ptr<Waker>> to_wake;
    {
      std::lock_guard lock(mutex);
      watching = false;
      try_reap_locked();
      if (!reaped) {
        if (ec) {
          // A watch that could not be kept says nothing about the child, which may well still
          // run: keeping the error as its exit would leave it unreaped for good. Look again a
          // little later, so a reactor that keeps failing does not spin.
          ++watch_failures;
          retry_watch_locked();
        } else {
          watch_locked();  // woken without an exit: wait again
        }
      }
      if (result) to_wake = wakers.take();
    }
    wake_all(to_wake);
  }

  void retry_watch_locked() {
    watching = true;  // a retry is pending; subscribers must not arm a second watch meanwhile
    auto timer =
        std::make_shared<boost::asio::steady_timer>(pidfd.get_executor(), kWatchRetryDelay);
    timer->async_wait([self = shared_from_this(), timer](boost::system::error_code) {
      std::vector<std::shared_ptr<Waker>> to_wake;
      {
        std::lock_guard lock(self->mutex);
        self->watching = false;
        self->watch_locked();
        if (self->result) to_wake = self->wakers.take();
      }
      wake_all(to_wake);
    });
  }

  static constexpr std::chrono::milliseconds kWatchRetryDelay{20};

  // Waits for the exit, blocking the calling thread; for the end of the program only.
  void reap_blocking_locked() {
    while (!reaped) {
      siginfo_t info{};
      if (::waitid(P_PIDFD, static_cast<id_t>(pidfd.native_handle()), &info, WEXITED) == -1) {
        if (errno == EINTR) continue;
        result = ExitResult(core::err(std::error_code(errno, std::system_category())));
        mark_reaped_locked();
        return;
      }
      if (info.si_code == CLD_EXITED) {
        result = ExitResult(ExitStatus{info.si_status, std::nullopt});
      } else {
        result = ExitResult(ExitStatus{std::nullopt, info.si_status});
      }
      mark_reaped_locked();
    }
  }

  core::Result<void, std::error_code> kill_locked() {
    if (reaped) return {};
    // The group first, so grandchildren that keep our pipes open go too; then the child itself
    // through its pidfd, in case it moved to another group.
    (void)::kill(-pid, SIGKILL);
    if (::pidfd_send_signal(pidfd.native_handle(), SIGKILL, nullptr, 0) == -1 && errno != ESRCH) {
      return core::err(std::error_code(errno, std::system_category()));
    }
    return {};
  }

  pid_t pid;
  std::mutex mutex;
  boost::asio::posix::stream_descriptor pidfd;
  bool reaped = false;
  bool watching = false;
  std::size_t watch_failures = 0;
  std::optional<ExitResult> result;
  WakerList wakers;
};

// Every child that may not have been reaped yet, for the end of the program. Entries of states
// that are gone are pruned when the next child is added.
// Thread-safe.
class ChildRegistry {
 public:
  static ChildRegistry& instance() {
    // Never destroyed: children may still be dropped while static objects are destroyed.
    static ChildRegistry* registry = new ChildRegistry();
    return *registry;
  }

  void add(const std::shared_ptr<ChildState>& state) {
    std::lock_guard lock(mutex_);
    std::erase_if(children_, [](const std::weak_ptr<ChildState>& c) { return c.expired(); });
    children_.push_back(state);
  }

  std::vector<std::shared_ptr<ChildState>> live() {
    std::vector<std::shared_ptr<ChildState>> out;
    std::lock_guard lock(mutex_);
    for (const auto& weak : children_) {
      if (auto state = weak.lock()) out.push_back(std::move(state));
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<ChildState>> children_;  // guarded by mutex_
};

}  // namespace detail

namespace {

std::error_code sys_error(int e) { return std::error_code(e, std::system_category()); }

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

struct PipePair {
  UniqueFd read;
  UniqueFd write;
};

core::Result<PipePair, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return core::err(sys_error(errno));
  return PipePair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<std::string> build_environment(
    const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [k, v] : added) {
      if (k == name) replaced = true;
    }
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [k, v] : added) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

core::Result<Child, std::error_code> spawn_child(ChildOptions options) {
  const std::string program = options.program.string();
  if (!options.program.is_absolute() || has_nul(program)) return core::err(sys_error(EINVAL));
  for (const auto& a : options.args) {
    if (has_nul(a)) return core::err(sys_error(EINVAL));
  }
  for (const auto& [k, v] : options.env) {
    if (k.empty() || k.find('=') != std::string::npos || has_nul(k) || has_nul(v)) {
      return core::err(sys_error(EINVAL));
    }
  }
  // A NUL would cut the folder short, and the child would run in another one.
  if (options.working_directory && has_nul(options.working_directory->string())) {
    return core::err(sys_error(EINVAL));
  }

  std::optional<PipePair> pipes[3];
  UniqueFd null_streams[3];
  detail::StartPlan plan;
  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  for (int fd = 0; fd < 3; ++fd) {
    switch (modes[fd]) {
      case Stdio::Null:
        null_streams[fd] =
            UniqueFd(::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
        if (!null_streams[fd].valid()) return core::err(sys_error(errno));
        plan.stdio[fd] = null_streams[fd].get();
        break;
      case Stdio::Piped: {
        auto p = make_pipe();
        if (!p) return core::err(p.error());
        plan.stdio[fd] = fd == 0 ? p->read.get() : p->write.get();
        pipes[fd].emplace(std::move(*p));
        break;
      }
      case Stdio::Inherit:
        break;
    }
  }

  std::vector<char*> argv;
  std::string argv0 = program;
  argv.push_back(argv0.data());
  for (auto& a : options.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = build_environment(options.env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string working_directory =
      options.working_directory ? options.working_directory->string() : std::string();

  plan.program = program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.working_directory = options.working_directory ? working_directory.c_str() : nullptr;
  auto started = detail::start_process(plan);
  if (!started) return core::err(started.error());
  const pid_t pid = *started;
  // The child has its own copies of its ends; the host keeps only its own.
  for (int fd = 0; fd < 3; ++fd) {
    if (pipes[fd]) (fd == 0 ? pipes[fd]->read : pipes[fd]->write).reset();
  }

  UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd.valid()) {
    const int e = errno;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return core::err(sys_error(e));
  }
  auto state = std::make_shared<detail::ChildState>(pid, executor());
  boost::system::error_code ec;
  state->pidfd.assign(pidfd.get(), ec);
  if (ec) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return core::err(sys_error(ec.value()));
  }
  pidfd.release();
  detail::ChildRegistry::instance().add(state);
  Child child(state);

  // From here on the Child owns the process: an early return kills and reaps it.
  if (pipes[0]) {
    auto w = PipeWriter::adopt(std::move(pipes[0]->write));
    if (!w) return core::err(w.error());
    child.stdin_.emplace(std::move(*w));
  }
  if (pipes[1]) {
    auto r = PipeReader::adopt(std::move(pipes[1]->read));
    if (!r) return core::err(r.error());
    child.stdout_.emplace(std::move(*r));
  }
  if (pipes[2]) {
    auto r = PipeReader::adopt(std::move(pipes[2]->read));
    if (!r) return core::err(r.error());
    child.stderr_.emplace(std::move(*r));
  }
  return child;
}

Child::Child(std::shared_ptr<detail::ChildState> st) : state_(std::move(st)) {}

Child::Child(Child&& other) noexcept = default;

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->reaped) {
      (void)state_->kill_locked();
      // Usually not dead yet: the watch owns the state and reaps it when the exit comes.
      state_->watch_locked();
    }
  }
  state_.reset();
}

pid_t Child::pid() const { return state_->pid; }

std::optional<PipeWriter> Child::take_stdin() { return std::exchange(stdin_, std::nullopt); }
std::optional<PipeReader> Child::take_stdout() { return std::exchange(stdout_, std::nullopt); }
std::optional<PipeReader> Child::take_stderr() { return std::exchange(stderr_, std::nullopt); }

core::Result<void, std::error_code> Child::kill() const {
  std::lock_guard lock(state_->mutex);
  return state_->kill_locked();
}

std::optional<ExitResult> ExitSource::poll() const {
  std::lock_guard lock(state_->mutex);
  // While a watch is armed it reaps the exit and wakes the subscribers itself; a loop that polls
  // this source on every pass need not pay a system call each time.
  if (!state_->result && !state_->watching) state_->try_reap_locked();
  return state_->result;
}

Subscription ExitSource::subscribe(std::shared_ptr<Waker> waker) const {
  Waker* key = waker.get();
  {
    std::lock_guard lock(state_->mutex);
    state_->watch_locked();
    if (state_->result) {
      waker->wake();
      return {};
    }
    state_->wakers.add(std::move(waker));
  }
  return Subscription([st = state_, key] {
    std::lock_guard lock(st->mutex);
    st->wakers.remove(key);
  });
}

std::optional<ExitResult> Child::try_wait() const {
  std::lock_guard lock(state_->mutex);
  if (!state_->result) state_->try_reap_locked();
  return state_->result;
}

namespace {
boost::asio::awaitable<ExitResult> wait_state(ExitSource source) {
  for (;;) {
    auto waker = Waker::create();
    Subscription sub = source.subscribe(waker);
    if (auto r = source.poll()) co_return std::move(*r);
    co_await waker->wait();
  }
}
}  // namespace

boost::asio::awaitable<ExitResult> Child::wait() const { return wait_state(exit_source()); }

std::size_t kill_all_children(std::span<const pid_t> spared) {
  auto children = detail::ChildRegistry::instance().live();
  std::erase_if(children, [spared](const std::shared_ptr<detail::ChildState>& state) {
    return std::find(spared.begin(), spared.end(), state->pid) != spared.end();
  });
  std::size_t killed = 0;
  // Every group is sent its signal before any exit is waited for, so they all end at once.
  for (const auto& state : children) {
    std::lock_guard lock(state->mutex);
    if (!state->reaped) {
      (void)state->kill_locked();
      ++killed;
    }
  }
  for (const auto& state : children) {
    std::vector<std::shared_ptr<Waker>> to_wake;
    {
      std::lock_guard lock(state->mutex);
      state->reap_blocking_locked();
      to_wake = state->wakers.take();
    }
    detail::wake_all(to_wake);
  }
  return killed;
}

namespace testing {

void fail_exit_watch(const Child& child) {
  std::lock_guard lock(child.state_->mutex);
  child.state_->watch_locked();
  boost::system::error_code ignored;
  child.state_->pidfd.cancel(ignored);
}

std::size_t exit_watch_failures(const Child& child) {
  std::lock_guard lock(child.state_->mutex);
  return child.state_->watch_failures;
}

}  // namespace testing

}  // namespace zuvo::runtime
