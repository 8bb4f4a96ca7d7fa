// bounded-run: runs one test program with a time limit and leaves no process of it behind.
//
//   bounded-run [--timeout SECONDS] [--grace SECONDS] [--name NAME] -- PROGRAM [ARGUMENT...]
//
// - It becomes a child subreaper, so whatever the program starts, even a process that detaches
//   itself (double fork, setsid), stays below it and can be found and stopped.
// - The program ends in time: its status is ours. Processes it leaves running get the grace
//   period to end on their own; the rest are named on standard error and stopped.
// - No end after --timeout: everything still running is named, stopped, and the exit status is
//   124 (as timeout(1) gives).
// - SIGTERM, SIGINT, SIGHUP or SIGQUIT to bounded-run: everything is stopped, and the status is
//   128 plus the signal's number.
// - Stopping is SIGTERM to every process of the tree, the grace period (default 5 s) for them to
//   end, then SIGKILL until none is left; every process that ends is reaped, also one handed to
//   bounded-run after the rest had ended, so none is left to init as a zombie. The program also
//   gets SIGKILL if bounded-run itself is killed outright (as ctest does on its own timeout).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimedOutStatus = 124;
constexpr int kUsageStatus = 125;
constexpr int kCannotStartStatus = 127;

// A file descriptor that is closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

struct Options {
  std::chrono::milliseconds timeout{0};  // zero: no limit
  std::chrono::milliseconds grace{5000};
  std::string name;
  std::vector<char*> command;  // null-terminated
};

void say(const std::string& name, const std::string& text) {
  const std::string line = "bounded-run: " + name + ": " + text + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::optional<std::chrono::milliseconds> parse_seconds(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(seconds >= 0) || seconds > 1e6) {
    return std::nullopt;
  }
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// The name under which the program is reported: --name, or the program's file name followed by
// the GoogleTest case it was asked to run, which is how ctest starts one discovered case.
std::string default_name(const std::vector<char*>& command) {
  std::string name = std::filesystem::path(command.front()).filename().string();
  for (std::size_t i = 1; i < command.size(); ++i) {
    constexpr std::string_view filter = "--gtest_filter=";
    const std::string_view argument = command[i];
    if (argument.starts_with(filter)) name += " " + std::string(argument.substr(filter.size()));
  }
  return name;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) return std::nullopt;
    if (argument == "--timeout") {
      const auto value = parse_seconds(argv[++i]);
      if (!value) return std::nullopt;
      options.timeout = *value;
    } else if (argument == "--grace") {
      const auto value = parse_seconds(argv[++i]);
      if (!value) return std::nullopt;
      options.grace = *value;
    } else if (argument == "--name") {
      options.name = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  if (i >= argc) return std::nullopt;
  options.command.assign(argv + i, argv + argc);
  options.command.push_back(nullptr);
  if (options.name.empty()) {
    options.name = default_name({options.command.begin(), options.command.end() - 1});
  }
  return options;
}

// One process as /proc shows it. The start time tells a process from a later one that got the
// same pid.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = 0;
  unsigned long long start_time = 0;
};

std::optional<ProcessEntry> read_entry(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "pid (comm) state ppid ...": the command name may hold spaces and parentheses.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcessEntry entry;
  entry.pid = pid;
  rest >> entry.state >> entry.parent;
  // Fields 5 to 21, then the start time (field 22).
  std::string skipped;
  for (int field = 5; field <= 21; ++field) rest >> skipped;
  rest >> entry.start_time;
  if (!rest) return std::nullopt;
  return entry;
}

bool is_live(const ProcessEntry& entry) { return entry.state != 'Z' && entry.state != 'X'; }

// Every process below this one, parents before their children.
std::vector<ProcessEntry> descendants() {
  std::multimap<pid_t, ProcessEntry> by_parent;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
    const std::string file = item.path().filename().string();
    if (file.empty() || file.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto entry = read_entry(std::stoi(file))) by_parent.emplace(entry->parent, *entry);
  }
  std::vector<ProcessEntry> found;
  std::vector<pid_t> parents{::getpid()};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    auto [first, last] = by_parent.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      found.push_back(it->second);
      parents.push_back(it->second.pid);
    }
  }
  return found;
}

std::vector<ProcessEntry> live_descendants() {
  std::vector<ProcessEntry> live;
  for (const auto& entry : descendants()) {
    if (is_live(entry)) live.push_back(entry);
  }
  return live;
}

// A process that already has SIGKILL pending is on its way out, whatever its state says.
bool is_being_killed(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  constexpr unsigned long long kill_bit = 1ULL << (SIGKILL - 1);
  while (std::getline(in, line)) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      if (std::strtoull(line.c_str() + 7, nullptr, 16) & kill_bit) return true;
    }
  }
  return false;
}

std::string describe(const ProcessEntry& entry) {
  std::ifstream in("/proc/" + std::to_string(entry.pid) + "/cmdline", std::ios::binary);
  std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!command.empty() && command.back() == '\0') command.pop_back();
  for (char& c : command) {
    if (c == '\0') c = ' ';
  }
  constexpr std::size_t limit = 200;
  if (command.size() > limit) command = command.substr(0, limit) + "...";
  if (command.empty()) command = "(no command line)";
  return "pid " + std::to_string(entry.pid) + ": " + command;
}

// A pidfd for `entry`, or nothing when that process is gone (its pid may since name another).
Fd open_process(const ProcessEntry& entry) {
  Fd fd(static_cast<int>(::syscall(SYS_pidfd_open, entry.pid, 0)));
  if (!fd) return fd;
  const auto now = read_entry(entry.pid);
  if (!now || now->start_time != entry.start_time) return Fd();
  return fd;
}

void send_signal(const ProcessEntry& entry, int signal) {
  if (Fd fd = open_process(entry)) {
    (void)::syscall(SYS_pidfd_send_signal, fd.get(), signal, nullptr, 0);
  }
}

class BoundedRun {
 public:
  explicit BoundedRun(Options options) : options_(std::move(options)) {}

  int run() {
    if (!block_signals()) return fail("cannot set up its signals");
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return fail("cannot become a subreaper");
    if (!start()) return kCannotStartStatus;

    const auto ended = wait_for_program();
    int status = 0;
    if (ended == End::Exited) {
      status = WIFEXITED(program_status_) ? WEXITSTATUS(program_status_)
                                          : 128 + WTERMSIG(program_status_);
      stop_leftovers();
    } else if (ended == End::TimedOut) {
      const auto seconds = std::chrono::duration<double>(options_.timeout).count();
      std::ostringstream text;
      text << "no end after " << seconds << " s; stopping it and everything it started:";
      stop_everything(text.str());
      status = kTimedOutStatus;
    } else {
      stop_everything(std::string("got ") + ::strsignal(received_signal_) +
                      "; stopping the program and everything it started:");
      status = 128 + received_signal_;
    }
    reap_the_rest();
    return status;
  }

 private:
  enum class End { Exited, TimedOut, Signalled };

  int fail(const std::string& what) {
    say(options_.name, what + ": " + std::strerror(errno));
    return kUsageStatus;
  }

  bool block_signals() {
    sigset_t handled;
    sigemptyset(&handled);
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&handled, s);
    if (::sigprocmask(SIG_BLOCK, &handled, &original_mask_) != 0) return false;
    signals_ = Fd(::signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK));
    return static_cast<bool>(signals_);
  }

  bool start() {
    const pid_t parent = ::getpid();
    program_ = ::fork();
    if (program_ < 0) {
      say(options_.name, std::string("cannot start: ") + std::strerror(errno));
      return false;
    }
    if (program_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(kCannotStartStatus);
      ::sigprocmask(SIG_SETMASK, &original_mask_, nullptr);
      ::execvp(options_.command[0], options_.command.data());
      say(options_.name,
          std::string("cannot start ") + options_.command[0] + ": " + std::strerror(errno));
      ::_exit(kCannotStartStatus);
    }
    return true;
  }

  // Reaps every child that has ended; notes the program's status when it is among them. True
  // while any child, ended or not, is left.
  bool reap() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      if (pid == program_) {
        program_status_ = status;
        program_ended_ = true;
      }
    }
    return pid == 0;
  }

  // Once nothing below runs, a process may still wait to be reaped: one that ended after the last
  // look, or one handed to us when the last thread of its parent ended. Reaped here, none is left
  // to the system's init as a zombie. A process that somehow still runs is stopped as the rest.
  void reap_the_rest() {
    const auto deadline = Clock::now() + options_.grace + std::chrono::seconds(1);
    while (reap() && Clock::now() < deadline) {
      if (!live_descendants().empty()) {
        terminate_all();
        continue;
      }
      pollfd ready{signals_.get(), POLLIN, 0};
      (void)::poll(&ready, 1, 100);
      (void)drain_signals();
    }
  }

  // Drains the signal descriptor; true when a stopping signal came.
  bool drain_signals() {
    signalfd_siginfo info;
    bool stop = false;
    while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (info.ssi_signo != SIGCHLD) {
        received_signal_ = static_cast<int>(info.ssi_signo);
        stop = true;
      }
    }
    reap();
    return stop;
  }

  End wait_for_program() {
    const bool bounded = options_.timeout.count() > 0;
    const auto deadline = Clock::now() + options_.timeout;
    while (true) {
      if (drain_signals()) return End::Signalled;
      if (program_ended_) return End::Exited;
      int wait_ms = -1;
      if (bounded) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return End::TimedOut;
        wait_ms = static_cast<int>(std::min<long long>(left.count(), 1'000'000));
      }
      pollfd ready{signals_.get(), POLLIN, 0};
      (void)::poll(&ready, 1, wait_ms);
    }
  }

  // Waits until every process below has ended or `deadline` has passed, reaping as they end;
  // true when none is left. Another stopping signal meanwhile cuts the wait short.
  bool settle(Clock::time_point deadline) {
    while (true) {
      if (drain_signals()) return live_descendants().empty();
      const auto live = live_descendants();
      if (live.empty()) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      // Woken by any of them ending (its pidfd) or by a child to reap.
      std::vector<Fd> owned;
      std::vector<pollfd> ready{{signals_.get(), POLLIN, 0}};
      for (const auto& entry : live) {
        if (Fd fd = open_process(entry)) {
          ready.push_back({fd.get(), POLLIN, 0});
          owned.push_back(std::move(fd));
        }
      }
      if (ready.size() == 1) continue;  // all of them ended meanwhile
      (void)::poll(ready.data(), ready.size(), static_cast<int>(left.count()));
    }
  }

  void terminate_all() {
    for (const auto& entry : live_descendants()) send_signal(entry, SIGTERM);
    if (settle(Clock::now() + options_.grace)) return;
    // SIGKILL cannot be refused; processes forked meanwhile are found by the next round.
    while (true) {
      const auto live = live_descendants();
      if (live.empty()) break;
      for (const auto& entry : live) send_signal(entry, SIGKILL);
      settle(Clock::now() + std::chrono::seconds(1));
    }
    drain_signals();
  }

  void report(const std::vector<ProcessEntry>& processes) {
    for (const auto& entry : processes) say(options_.name, "  " + describe(entry));
  }

  void stop_everything(const std::string& headline) {
    say(options_.name, headline);
    report(live_descendants());
    terminate_all();
  }

  // After the program's own end: what it left gets the grace period to end by itself (a child
  // reading the program's closed pipe is about to), and what is still there is named.
  void stop_leftovers() {
    if (settle(Clock::now() + options_.grace)) return;
    std::vector<ProcessEntry> left;
    for (const auto& entry : live_descendants()) {
      if (!is_being_killed(entry.pid)) left.push_back(entry);
    }
    if (!left.empty()) {
      say(options_.name,
          "ended but left " + std::to_string(left.size()) + " process(es) running; stopping them:");
      report(left);
    }
    terminate_all();
  }

  Options options_;
  Fd signals_;
  sigset_t original_mask_{};
  pid_t program_ = -1;
  bool program_ended_ = false;
  int program_status_ = 0;
  int received_signal_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(
        "usage: bounded-run [--timeout SECONDS] [--grace SECONDS] [--name NAME] -- PROGRAM "
        "[ARGUMENT...]\n",
        stderr);
    return kUsageStatus;
  }
  return BoundedRun(std::move(*options)).run();
}
