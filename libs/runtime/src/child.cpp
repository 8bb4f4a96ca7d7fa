#include "zuvo/runtime/child.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keeper_link.hpp"

extern char** environ;

namespace zuvo::runtime {

namespace detail {

// The exit side of a child. Its keeper reaps it and reports the end here; a signal goes through
// the keeper too, which sends it only to a process group it knows to be the child's still, so a
// signal can never reach a group whose id was since reused.
// Thread: any.
struct ChildState final : ExitSink {
  ~ChildState() override {
    if (id != 0) forget_process(id);
  }

  void on_exit(core::Result<int, std::error_code> status) override {
    std::vector<std::shared_ptr<Waker>> to_wake;
    {
      std::lock_guard lock(mutex);
      if (!status) {
        result = ExitResult(core::err(status.error()));
      } else if (WIFEXITED(*status)) {
        result = ExitResult(ExitStatus{WEXITSTATUS(*status), std::nullopt});
      } else {
        result = ExitResult(ExitStatus{std::nullopt, WTERMSIG(*status)});
      }
      to_wake = wakers.take();
    }
    ended.notify_all();
    wake_all(to_wake);
  }

  // Also after the child's end: what it started in its group may still hold its output open.
  core::Result<void, std::error_code> signal(int sig) { return signal_process(id, sig); }

  // True when the child had not ended yet and was sent the signal.
  bool signal_unless_ended(int sig) {
    {
      std::lock_guard lock(mutex);
      if (result) return false;
    }
    return signal_process(id, sig).ok();
  }

  // Waits for the end, blocking the calling thread; for the end of the program only.
  void wait_blocking() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [this] { return result.has_value(); });
  }

  pid_t pid = 0;
  std::uint64_t id = 0;
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<ExitResult> result;  // guarded by mutex
  WakerList wakers;                  // guarded by mutex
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
  auto state = std::make_shared<detail::ChildState>();
  auto started = detail::start_process(plan, state);
  if (!started) return core::err(started.error());
  state->pid = started->pid;
  state->id = started->id;
  // The child has its own copies of its ends; the host keeps only its own.
  for (int fd = 0; fd < 3; ++fd) {
    if (pipes[fd]) (fd == 0 ? pipes[fd]->read : pipes[fd]->write).reset();
  }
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
  // The keeper reaps the child once it has ended; the state lives on with the keeper's link
  // until then.
  if (state_) (void)state_->signal(SIGKILL);
  state_.reset();
}

pid_t Child::pid() const { return state_->pid; }

std::optional<PipeWriter> Child::take_stdin() { return std::exchange(stdin_, std::nullopt); }
std::optional<PipeReader> Child::take_stdout() { return std::exchange(stdout_, std::nullopt); }
std::optional<PipeReader> Child::take_stderr() { return std::exchange(stderr_, std::nullopt); }

core::Result<void, std::error_code> Child::kill() const { return state_->signal(SIGKILL); }

core::Result<void, std::error_code> Child::terminate() const { return state_->signal(SIGTERM); }

std::optional<ExitResult> ExitSource::poll() const {
  std::lock_guard lock(state_->mutex);
  return state_->result;
}

Subscription ExitSource::subscribe(std::shared_ptr<Waker> waker) const {
  Waker* key = waker.get();
  {
    std::lock_guard lock(state_->mutex);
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
    if (!state->signal_unless_ended(SIGKILL)) continue;
    ++killed;
  }
  for (const auto& state : children) state->wait_blocking();
  return killed;
}

bool end_child_keeper(std::chrono::milliseconds limit) { return detail::end_keeper(limit); }

std::optional<pid_t> child_keeper_pid() { return detail::running_keeper(); }

}  // namespace zuvo::runtime
