// zuvo-child-keeper: the parent of every child process a host starts, so that nothing the host
// started outlives it, however the host ends.
//
// - The host starts it (libs/runtime/src/keeper_link.cpp) with its end of a socket at descriptor
//   3 and asks it to start each child and to signal it; it answers with the child's start and,
//   later, its exit (keeper_protocol.hpp).
// - It is a child subreaper: a process whose parent ends while it runs (a tool that Pi started
//   in a session of its own, a double fork) comes back to it rather than to init, so every
//   process below the host's children stays below it and can be found. Such processes are only
//   reaped while the host lives: the ones that were left running still belong to a running
//   child's work (a Pi's tools, say) until the host ends.
// - When the host's end of the socket closes (the host ended, however it ended), or the keeper
//   is asked to end (SIGTERM, SIGINT, SIGHUP, SIGQUIT), it sends SIGTERM to every process below
//   it (a Pi ends its own tools then), gives them kEndGrace to end, sends SIGKILL to whatever is
//   left until nothing is, reaps everything and exits.
// - Each child leads a process group of its own and gets SIGKILL should the keeper itself end
//   first (it dies only if killed outright).

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keeper_protocol.hpp"

namespace {

namespace keeper = zuvo::runtime::keeper;
using Clock = std::chrono::steady_clock;

// How long the processes left when the host has gone have to end on SIGTERM before they are
// killed: the same grace a Pi gets to end after its input closes.
constexpr std::chrono::milliseconds kEndGrace{2000};

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "zuvo-child-keeper: %s: %s\n", what, std::strerror(errno));
  std::_Exit(1);
}

// Runs in the forked child, which replaces itself with the program or reports the errno of the
// step that failed on `report` and ends.
struct StartPlan {
  const char* program = nullptr;
  std::vector<char*> argv;
  std::vector<char*> envp;
  const char* working_directory = nullptr;
  int streams[3] = {-1, -1, -1};  // -1: closed in the child
};

[[noreturn]] void become_child(const StartPlan& plan, pid_t keeper_pid, int report) {
  auto fail = [report](int error) {
    while (::write(report, &error, sizeof error) == -1 && errno == EINTR) {
    }
    ::_exit(127);
  };
  if (::setpgid(0, 0) != 0) fail(errno);
  // Should the keeper be killed outright, nothing is left to end the child later.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != keeper_pid) ::_exit(127);  // the keeper ended before the line above
  // The keeper ignores SIGPIPE; a program whose writes to a closed pipe failed instead of ending
  // it would behave otherwise than when started anywhere else.
  struct sigaction reset {};
  reset.sa_handler = SIG_DFL;
  sigemptyset(&reset.sa_mask);
  if (::sigaction(SIGPIPE, &reset, nullptr) != 0) fail(errno);

  // A source below 3 would be overwritten by an earlier dup2: move such sources out of the way.
  int source[3] = {plan.streams[0], plan.streams[1], plan.streams[2]};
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
    if (source[fd] >= 0) {
      if (::dup2(source[fd], fd) < 0) fail(errno);
    } else {
      (void)::close(fd);
    }
  }
  if (plan.working_directory != nullptr && ::chdir(plan.working_directory) != 0) fail(errno);
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail(errno);
  sigset_t none;
  sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail(errno);
  ::execve(plan.program, plan.argv.data(), plan.envp.data());
  fail(errno);
  ::_exit(127);  // not reached
}

// The texts of a start request, in order; none when the payload does not hold them all.
std::optional<std::vector<char*>> split_texts(char* data, std::size_t size, std::size_t count) {
  std::vector<char*> texts;
  texts.reserve(count);
  std::size_t at = 0;
  while (texts.size() < count) {
    const void* end = at < size ? std::memchr(data + at, '\0', size - at) : nullptr;
    if (end == nullptr) return std::nullopt;
    texts.push_back(data + at);
    at = static_cast<std::size_t>(static_cast<const char*>(end) - data) + 1;
  }
  if (at != size) return std::nullopt;
  return texts;
}

// A child the host asked for, until the host forgets it. After its end its pid no longer names
// it, but its process group may live on in what it started.
struct Started {
  std::uint64_t id;
  pid_t pid;
  bool ended = false;
};

// One process below the keeper, as /proc/<pid>/stat gives it.
struct Process {
  pid_t pid;
  pid_t parent;
  pid_t group;
};

std::optional<Process> read_process(const char* name) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%s/stat", name);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
  const char* close = std::strrchr(text, ')');
  if (close == nullptr) return std::nullopt;
  char state = 0;
  long parent = 0;
  long group = 0;
  if (std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) != 3) return std::nullopt;
  return Process{static_cast<pid_t>(std::atol(name)), static_cast<pid_t>(parent),
                 static_cast<pid_t>(group)};
}

// The keeper's children, the ones it started and the ones that came back to it, zombies included.
std::vector<Process> own_children() {
  std::vector<Process> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (auto process = read_process(entry->d_name); process && process->parent == self) {
      children.push_back(*process);
    }
  }
  ::closedir(proc);
  return children;
}

class Keeper {
 public:
  int run() {
    set_up();
    serve();
    end_everything();
    return 0;
  }

 private:
  void set_up() {
    // Nothing of the host's but the socket: another descriptor held here could keep a pipe of
    // the host's open after the host has gone.
    (void)::close_range(keeper::kSocketFd + 1, ~0U, 0);
    if (::fcntl(keeper::kSocketFd, F_SETFD, FD_CLOEXEC) != 0) die("no socket to the host");
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) die("cannot become a subreaper");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)::sigaction(SIGPIPE, &ignore, nullptr);
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&handled, sig);
    if (::sigprocmask(SIG_BLOCK, &handled, nullptr) != 0) die("cannot block signals");
    signals_ = ::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signals_ < 0) die("cannot take signals");
  }

  // Takes the host's requests until the host has gone or the keeper is asked to end. Reports
  // wait in `output_` while the host does not read, and requests are still taken meanwhile, so
  // neither side ever waits for the other to read.
  void serve() {
    while (true) {
      const short socket_events = output_.empty() ? POLLIN : POLLIN | POLLOUT;
      pollfd ready[2] = {{keeper::kSocketFd, socket_events, 0}, {signals_, POLLIN, 0}};
      if (::poll(ready, 2, -1) < 0) {
        if (errno == EINTR) continue;
        die("poll");
      }
      if (ready[1].revents != 0 && drain_signals()) return;
      reap();
      if ((ready[0].revents & POLLOUT) != 0) flush();
      if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !take_requests()) return;
    }
  }

  // Drains the signal descriptor; true when asked to end.
  bool drain_signals() {
    signalfd_siginfo info;
    bool end = false;
    while (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo != SIGCHLD) end = true;
    }
    return end;
  }

  // Reaps every child that has ended and tells the host of those it started. True while any
  // child is left.
  bool reap() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      // An ended child the host has not forgotten yet may have had this pid before.
      const auto it = std::find_if(started_.begin(), started_.end(),
                                   [pid](const Started& s) { return s.pid == pid && !s.ended; });
      if (it == started_.end()) continue;  // came back to the keeper
      it->ended = true;
      report(keeper::Report{it->id, keeper::kExited, status});
    }
    return pid == 0;
  }

  // Reads what the socket holds and acts on every whole request. False once the host has gone.
  bool take_requests() {
    char buffer[65536];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)];
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(keeper::kSocketFd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        descriptors_.push_back(fd);
      }
    }
    if ((message.msg_flags & MSG_CTRUNC) != 0) return refuse("descriptors were lost");
    if (n == 0) return false;
    input_.append(buffer, static_cast<std::size_t>(n));
    while (input_.size() >= sizeof(keeper::RequestHeader)) {
      keeper::RequestHeader header;
      std::memcpy(&header, input_.data(), sizeof header);
      if (header.length > keeper::kMaxPayload) return refuse("a request is too long");
      const std::size_t whole = sizeof header + header.length;
      if (input_.size() < whole) break;
      std::string payload = input_.substr(sizeof header, header.length);
      input_.erase(0, whole);
      if (header.kind == keeper::kStart) {
        if (!start(header.id, payload)) return refuse("a start request is malformed");
      } else if (header.kind == keeper::kSignal) {
        if (payload.size() != sizeof(std::int32_t)) return refuse("a signal request is malformed");
        std::int32_t sig;
        std::memcpy(&sig, payload.data(), sizeof sig);
        send_signal(header.id, sig);
      } else if (header.kind == keeper::kForget) {
        std::erase_if(started_, [&](const Started& s) { return s.id == header.id && s.ended; });
      } else {
        return refuse("a request is of an unknown kind");
      }
    }
    return true;
  }

  bool refuse(const char* what) {
    std::fprintf(stderr, "zuvo-child-keeper: %s; ending everything\n", what);
    return false;
  }

  bool start(std::uint64_t id, std::string& payload) {
    keeper::StartHead head;
    if (payload.size() < sizeof head) return false;
    std::memcpy(&head, payload.data(), sizeof head);
    const auto stream_count = static_cast<std::size_t>(std::popcount(head.streams & 7u));
    if (descriptors_.size() < stream_count) return false;
    StartPlan plan;
    for (int fd = 0; fd < 3; ++fd) {
      if ((head.streams & (1u << fd)) == 0) continue;
      plan.streams[fd] = descriptors_.front();
      descriptors_.pop_front();
    }
    const std::size_t count = 1 + std::size_t{head.argc} + head.envc + (head.has_directory ? 1 : 0);
    auto texts = split_texts(payload.data() + sizeof head, payload.size() - sizeof head, count);
    const bool well_formed = texts.has_value() && head.argc > 0;
    if (well_formed) {
      plan.program = (*texts)[0];
      plan.argv.assign(texts->begin() + 1, texts->begin() + 1 + head.argc);
      plan.argv.push_back(nullptr);
      plan.envp.assign(texts->begin() + 1 + head.argc, texts->begin() + 1 + head.argc + head.envc);
      plan.envp.push_back(nullptr);
      if (head.has_directory) plan.working_directory = texts->back();
      start_child(id, plan);
    }
    for (int fd : plan.streams) {
      if (fd >= 0) ::close(fd);
    }
    return well_formed;
  }

  void start_child(std::uint64_t id, const StartPlan& plan) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      report(keeper::Report{id, keeper::kFailed, errno});
      return;
    }
    const pid_t self = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) become_child(plan, self, pipe_fds[1]);
    const int fork_error = errno;
    ::close(pipe_fds[1]);
    if (pid < 0) {
      ::close(pipe_fds[0]);
      report(keeper::Report{id, keeper::kFailed, fork_error});
      return;
    }
    int error = 0;
    ssize_t n;
    do {
      n = ::read(pipe_fds[0], &error, sizeof error);
    } while (n == -1 && errno == EINTR);
    ::close(pipe_fds[0]);
    if (n == 0) {  // the exec closed the pipe
      started_.push_back(Started{id, pid});
      report(keeper::Report{id, keeper::kStarted, pid});
      return;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    report(
        keeper::Report{id, keeper::kFailed, n == static_cast<ssize_t>(sizeof error) ? error : EIO});
  }

  // A child not yet reaped gets the signal with the group it leads: its pid and the group's id are
  // still its own. Once it has ended, its group gets it only while a process of the group is one
  // of the keeper's own children, not yet reaped, which holds the group's id meanwhile: what the
  // child started in its group comes back to the keeper when the child ends.
  void send_signal(std::uint64_t id, int sig) {
    const auto it = std::find_if(started_.begin(), started_.end(),
                                 [id](const Started& s) { return s.id == id; });
    if (it == started_.end()) return;
    if (!it->ended) {
      (void)::kill(-it->pid, sig);
      (void)::kill(it->pid, sig);
      return;
    }
    const auto children = own_children();
    const bool group_held = std::any_of(children.begin(), children.end(),
                                        [&](const Process& p) { return p.group == it->pid; });
    if (group_held) (void)::kill(-it->pid, sig);
  }

  void report(const keeper::Report& record) {
    if (host_gone_) return;
    output_.append(reinterpret_cast<const char*>(&record), sizeof record);
    flush();
  }

  // Writes what the host can take now, without waiting.
  void flush() {
    while (!output_.empty() && !host_gone_) {
      const ssize_t n =
          ::send(keeper::kSocketFd, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        host_gone_ = true;  // its end is closed: what is left is ended once the loop sees it
        output_.clear();
        return;
      }
      output_.erase(0, static_cast<std::size_t>(n));
    }
  }

  // SIGTERM to every process below, the grace to end, then SIGKILL until none is left.
  void end_everything() {
    host_gone_ = true;
    // A started child gets it with its group, once; a process that came back to the keeper (now
    // or during the grace, as its parent ended) on its own, once.
    for (const Started& child : started_) {
      if (!child.ended) (void)::kill(-child.pid, SIGTERM);
    }
    std::vector<pid_t> warned;
    auto warn_the_rest = [&] {
      for (const Process& process : own_children()) {
        const pid_t pid = process.pid;
        if (is_running_child(pid) || std::find(warned.begin(), warned.end(), pid) != warned.end()) {
          continue;
        }
        (void)::kill(pid, SIGTERM);
        warned.push_back(pid);
      }
    };
    const auto deadline = Clock::now() + kEndGrace;
    while (reap()) {
      warn_the_rest();
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      wait_for_a_child(static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    // SIGKILL cannot be refused. A killed process's own children come back to the keeper before
    // it can be reaped, so the next round finds them.
    while (reap()) {
      for (const Started& child : started_) {
        if (!child.ended) (void)::kill(-child.pid, SIGKILL);
      }
      for (const Process& process : own_children()) (void)::kill(process.pid, SIGKILL);
      wait_for_a_child(100);
    }
  }

  bool is_running_child(pid_t pid) const {
    return std::any_of(started_.begin(), started_.end(),
                       [pid](const Started& s) { return s.pid == pid && !s.ended; });
  }

  void wait_for_a_child(int timeout_ms) {
    pollfd ready{signals_, POLLIN, 0};
    (void)::poll(&ready, 1, timeout_ms);
    (void)drain_signals();
  }

  int signals_ = -1;
  bool host_gone_ = false;
  std::string input_;
  std::string output_;            // reports the host has not taken yet
  std::deque<int> descriptors_;   // received, in order, not yet given to a start
  std::vector<Started> started_;  // started and not yet forgotten by the host
};

}  // namespace

int main() { return Keeper().run(); }
