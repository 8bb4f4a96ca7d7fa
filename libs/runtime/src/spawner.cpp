#include "spawner.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zuvo::runtime::detail {
namespace {

std::error_code sys_error(int e) { return std::error_code(e, std::system_category()); }

// Runs in the forked child: system calls only, no allocation, no lock. Reports the errno of a
// failing step on `report` (closed by the exec when it succeeds) and ends the child.
[[noreturn]] void become_child(const StartPlan& plan, pid_t parent, int report) {
  auto fail = [report](int error) {
    while (::write(report, &error, sizeof error) == -1 && errno == EINTR) {
    }
    ::_exit(127);
  };
  if (::setpgid(0, 0) != 0) fail(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  // The host may have ended between the fork and the line above: then no signal will ever come,
  // and the child would run on under init.
  if (::getppid() != parent) ::_exit(127);

  // A handler of the host means nothing in another program (exec resets it anyway, but a
  // signal that arrives before the exec would run it here); an ignored SIGPIPE would make the
  // program's writes to a closed pipe fail instead of ending it.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) != 0) continue;  // reserved by the C library
    const bool handled = (action.sa_flags & SA_SIGINFO) != 0 ||
                         (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
    if (handled || sig == SIGPIPE) {
      struct sigaction reset {};
      reset.sa_handler = SIG_DFL;
      sigemptyset(&reset.sa_mask);
      (void)::sigaction(sig, &reset, nullptr);
    }
  }

  // A source below 3 (the host started with a standard stream closed) would be overwritten by
  // an earlier dup2: move such sources out of the way first.
  int source[3] = {plan.stdio[0], plan.stdio[1], plan.stdio[2]};
  for (int fd = 0; fd < 3; ++fd) {
    const int old = source[fd];
    if (old < 0 || old >= 3) continue;
    const int moved = ::fcntl(old, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) fail(errno);
    for (int& s : source) {
      if (s == old) s = moved;
    }
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (source[fd] >= 0 && ::dup2(source[fd], fd) < 0) fail(errno);
  }
  if (plan.working_directory != nullptr && ::chdir(plan.working_directory) != 0) fail(errno);
  // Descriptors that other parts of the host opened without O_CLOEXEC must not leak into the
  // child (a leaked pipe end would keep another child's stream from ever ending).
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    struct rlimit limit {};
    const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (rlim_t fd = 3; fd < last; ++fd) (void)::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  }
  sigset_t none;
  sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail(errno);
  ::execve(plan.program, plan.argv, plan.envp);
  fail(errno);
  ::_exit(127);  // not reached: fail() ends the child
}

// Forks on the calling thread (the spawner's).
core::Result<pid_t, std::error_code> fork_and_exec(const StartPlan& plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return core::err(sys_error(errno));
  const pid_t parent = ::getpid();
  // _Fork runs no fork handlers of other libraries, which could take locks other threads hold.
  const pid_t pid = ::_Fork();
  if (pid == 0) become_child(plan, parent, report[1]);
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return core::err(sys_error(fork_error));
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n == -1 && errno == EINTR);
  ::close(report[0]);
  if (n == 0) return pid;  // the exec closed the report pipe
  int status = 0;
  while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return core::err(sys_error(n == static_cast<ssize_t>(sizeof error) ? error : EIO));
}

// Thread-safe; the thread itself is never stopped, as the children it forked must not die with
// it before the process ends.
class Spawner {
 public:
  static Spawner& instance() {
    // Never destroyed: its thread runs until the process ends.
    static Spawner* spawner = new Spawner();
    return *spawner;
  }

  core::Result<pid_t, std::error_code> start(const StartPlan& plan) {
    Request request{&plan, {}};
    auto result = request.result.get_future();
    {
      std::lock_guard lock(mutex_);
      if (!thread_started_) {
        try {
          std::thread(&Spawner::run, this).detach();
        } catch (const std::system_error& e) {
          return core::err(e.code());
        }
        thread_started_ = true;
      }
      queue_.push_back(&request);
    }
    ready_.notify_one();
    return result.get();
  }

 private:
  struct Request {
    const StartPlan* plan;
    std::promise<core::Result<pid_t, std::error_code>> result;
  };

  void run() {
    // Signals for the process are taken by the other threads; the child unblocks them all.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      Request* request;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        request = queue_.front();
        queue_.pop_front();
      }
      request->result.set_value(fork_and_exec(*request->plan));
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Request*> queue_;   // guarded by mutex_
  bool thread_started_ = false;  // guarded by mutex_
};

}  // namespace

core::Result<pid_t, std::error_code> start_process(const StartPlan& plan) {
  return Spawner::instance().start(plan);
}

}  // namespace zuvo::runtime::detail
