#include "keeper_link.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keeper_protocol.hpp"
#include "zuvo/runtime/unique_fd.hpp"

extern char** environ;

namespace zuvo::runtime::detail {

// Where this tree's build put the keeper (a generated source).
extern const char* const child_keeper_build_path;

namespace {

namespace keeper = zuvo::runtime::keeper;

constexpr const char* kKeeperName = "zuvo-child-keeper";

std::error_code sys_error(int e) { return std::error_code(e, std::system_category()); }

// Beside the running program, where an installed host carries it; else where this tree's build
// put it (tests, benchmarks and the host run from the build folder).
std::string keeper_program() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto beside = self.parent_path() / kKeeperName;
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  return child_keeper_build_path;
}

using StartResult = core::Result<StartedProcess, std::error_code>;

// One running keeper and what the host waits to hear from it.
// Thread: any; the reader thread alone reads the socket, writers take write_mutex.
struct Connection {
  UniqueFd socket;
  pid_t keeper = 0;

  std::mutex write_mutex;  // one request at a time on the socket

  std::mutex mutex;
  std::condition_variable changed;
  bool gone = false;                                            // guarded by mutex
  bool keeper_reaped = false;                                   // guarded by mutex
  std::map<std::uint64_t, std::promise<StartResult>> starting;  // guarded by mutex
  std::map<std::uint64_t, std::shared_ptr<ExitSink>> running;   // guarded by mutex

  // Writes the whole request; the descriptors go with its first byte.
  core::Result<void, std::error_code> send(const std::string& request, const int* fds,
                                           std::size_t fd_count) {
    std::lock_guard lock(write_mutex);
    std::size_t done = 0;
    while (done < request.size()) {
      iovec io{const_cast<char*>(request.data() + done), request.size() - done};
      msghdr message{};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 3)];
      if (done == 0 && fd_count > 0) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * fd_count);
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fd_count);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * fd_count);
      }
      const ssize_t n = ::sendmsg(socket.get(), &message, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return core::err(sys_error(errno));
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  void on_report(const keeper::Report& report) {
    std::shared_ptr<ExitSink> ended;
    {
      std::lock_guard lock(mutex);
      if (report.kind == keeper::kExited) {
        auto it = running.find(report.id);
        if (it == running.end()) return;
        ended = std::move(it->second);
        running.erase(it);
      } else {
        auto it = starting.find(report.id);
        if (it == starting.end()) return;
        if (report.kind == keeper::kStarted) {
          it->second.set_value(StartedProcess{static_cast<pid_t>(report.value), report.id});
        } else {
          running.erase(report.id);
          it->second.set_value(core::err(sys_error(report.value)));
        }
        starting.erase(it);
        return;
      }
    }
    ended->on_exit(report.value);
  }

  // The keeper has gone: nothing more will be heard of the children it kept.
  void on_gone() {
    std::map<std::uint64_t, std::promise<StartResult>> unstarted;
    std::map<std::uint64_t, std::shared_ptr<ExitSink>> unended;
    {
      std::lock_guard lock(mutex);
      gone = true;
      unstarted.swap(starting);
      unended.swap(running);
    }
    for (auto& [id, promise] : unstarted) promise.set_value(core::err(sys_error(EPIPE)));
    for (auto& [id, sink] : unended) {
      if (!unstarted.contains(id)) sink->on_exit(core::err(sys_error(ECHILD)));
    }
    int status = 0;
    while (::waitpid(keeper, &status, 0) == -1 && errno == EINTR) {
    }
    std::lock_guard lock(mutex);
    keeper_reaped = true;
    changed.notify_all();
  }

  void read_reports() {
    keeper::Report report;
    while (true) {
      auto* data = reinterpret_cast<char*>(&report);
      std::size_t done = 0;
      while (done < sizeof report) {
        const ssize_t n = ::recv(socket.get(), data + done, sizeof report - done, 0);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
          on_gone();
          return;
        }
      }
      on_report(report);
    }
  }
};

core::Result<std::shared_ptr<Connection>, std::error_code> start_keeper() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return core::err(sys_error(errno));
  }
  UniqueFd host_end(ends[0]);
  // Above the keeper's descriptor number, so that the dup2 below really copies it (and drops
  // close-on-exec from the copy).
  UniqueFd keeper_end(::fcntl(ends[1], F_DUPFD_CLOEXEC, keeper::kSocketFd + 1));
  ::close(ends[1]);
  if (!keeper_end.valid()) return core::err(sys_error(errno));

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, keeper_end.get(), keeper::kSocketFd);
  // A group of its own: a Ctrl-C at the terminal is the host's to handle, and the keeper ends
  // what is left only once the host has gone.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string program = keeper_program();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return core::err(sys_error(error));

  auto connection = std::make_shared<Connection>();
  connection->socket = std::move(host_end);
  connection->keeper = pid;
  try {
    // Lives as long as the keeper; the process may end while it waits.
    std::thread([connection] { connection->read_reports(); }).detach();
  } catch (const std::system_error& e) {
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return core::err(e.code());
  }
  return connection;
}

// Thread-safe; never destroyed, as children may still be started or dropped while static
// objects are destroyed.
class KeeperLink {
 public:
  static KeeperLink& instance() {
    static KeeperLink* link = new KeeperLink();
    return *link;
  }

  // The running keeper's connection, starting a keeper when none runs.
  core::Result<std::shared_ptr<Connection>, std::error_code> connection() {
    std::lock_guard lock(mutex_);
    if (current_) {
      std::lock_guard state(current_->mutex);
      if (!current_->gone) return current_;
    }
    auto started = start_keeper();
    if (!started) return core::err(started.error());
    current_ = *started;
    return current_;
  }

  std::shared_ptr<Connection> current() {
    std::lock_guard lock(mutex_);
    return current_;
  }

  std::uint64_t next_id() {
    std::lock_guard lock(mutex_);
    return ++last_id_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Connection> current_;  // guarded by mutex_
  std::uint64_t last_id_ = 0;            // guarded by mutex_; ids are never reused
};

void append(std::string& out, const void* data, std::size_t size) {
  out.append(static_cast<const char*>(data), size);
}

void append_text(std::string& out, const char* text) { out.append(text, std::strlen(text) + 1); }

}  // namespace

core::Result<StartedProcess, std::error_code> start_process(const StartPlan& plan,
                                                            std::shared_ptr<ExitSink> sink) {
  auto link = KeeperLink::instance().connection();
  if (!link) return core::err(link.error());
  const std::shared_ptr<Connection>& connection = *link;

  keeper::StartHead head{};
  int fds[3];
  std::size_t fd_count = 0;
  for (int fd = 0; fd < 3; ++fd) {
    // The host's own stream, as long as it has one there.
    const int source = plan.stdio[fd] >= 0 ? plan.stdio[fd] : fd;
    if (::fcntl(source, F_GETFD) == -1) continue;
    head.streams |= 1u << fd;
    fds[fd_count++] = source;
  }
  for (char* const* a = plan.argv; *a != nullptr; ++a) ++head.argc;
  for (char* const* e = plan.envp; *e != nullptr; ++e) ++head.envc;
  head.has_directory = plan.working_directory != nullptr ? 1 : 0;
  std::string payload;
  append(payload, &head, sizeof head);
  append_text(payload, plan.program);
  for (char* const* a = plan.argv; *a != nullptr; ++a) append_text(payload, *a);
  for (char* const* e = plan.envp; *e != nullptr; ++e) append_text(payload, *e);
  if (plan.working_directory != nullptr) append_text(payload, plan.working_directory);
  if (payload.size() > keeper::kMaxPayload) return core::err(sys_error(E2BIG));

  const std::uint64_t id = KeeperLink::instance().next_id();
  std::future<StartResult> result;
  {
    std::lock_guard lock(connection->mutex);
    if (connection->gone) return core::err(sys_error(EPIPE));
    result = connection->starting[id].get_future();
    connection->running.emplace(id, std::move(sink));
  }
  const keeper::RequestHeader header{id, keeper::kStart,
                                     static_cast<std::uint32_t>(payload.size())};
  std::string request;
  append(request, &header, sizeof header);
  request += payload;
  if (auto sent = connection->send(request, fds, fd_count); !sent) {
    // Nothing was started; the keeper, unable to read us, ends what it kept, and the reader
    // then fails every waiter but this one, taken here.
    std::lock_guard lock(connection->mutex);
    if (connection->starting.erase(id) > 0) {
      connection->running.erase(id);
      return core::err(sent.error());
    }
  }
  return result.get();
}

core::Result<void, std::error_code> signal_process(std::uint64_t id, int sig) {
  auto connection = KeeperLink::instance().current();
  if (!connection) return core::err(sys_error(ESRCH));
  const keeper::RequestHeader header{id, keeper::kSignal, sizeof(std::int32_t)};
  const std::int32_t number = sig;
  std::string request;
  append(request, &header, sizeof header);
  append(request, &number, sizeof number);
  return connection->send(request, nullptr, 0);
}

void forget_process(std::uint64_t id) {
  auto connection = KeeperLink::instance().current();
  if (!connection) return;
  const keeper::RequestHeader header{id, keeper::kForget, 0};
  std::string request;
  append(request, &header, sizeof header);
  (void)connection->send(request, nullptr, 0);
}

bool end_keeper(std::chrono::milliseconds limit) {
  auto connection = KeeperLink::instance().current();
  if (!connection) return true;
  // The end of what the host says is what the keeper takes as the host's end.
  (void)::shutdown(connection->socket.get(), SHUT_WR);
  std::unique_lock lock(connection->mutex);
  return connection->changed.wait_for(lock, limit, [&] { return connection->keeper_reaped; });
}

std::optional<pid_t> running_keeper() {
  auto connection = KeeperLink::instance().current();
  if (!connection) return std::nullopt;
  std::lock_guard lock(connection->mutex);
  if (connection->gone) return std::nullopt;
  return connection->keeper;
}

}  // namespace zuvo::runtime::detail
