#include "fake_common.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fake {

namespace {

nlohmann::json g_scenario = nlohmann::json::object();
int g_log_fd = -1;

const char* env_or(const char* first, const char* second) {
  const char* v = std::getenv(first);
  return v != nullptr ? v : std::getenv(second);
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A reader that went away ends a fake whose SIGPIPE is ignored the same way a default
      // SIGPIPE would.
      std::_Exit(141);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  return fds;
}

std::string stdin_kind() {
  struct stat in {};
  if (::fstat(0, &in) != 0) return "closed";
  struct stat null {};
  if (::stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) && in.st_rdev == null.st_rdev) {
    return "null";
  }
  if (S_ISFIFO(in.st_mode)) return "pipe";
  if (S_ISCHR(in.st_mode)) return "tty";
  if (S_ISREG(in.st_mode)) return "file";
  if (S_ISSOCK(in.st_mode)) return "socket";
  return "other";
}

std::string sigpipe_disposition() {
  struct sigaction old {};
  if (::sigaction(SIGPIPE, nullptr, &old) != 0) return "unknown";
  if (old.sa_handler == SIG_DFL) return "default";
  if (old.sa_handler == SIG_IGN) return "ignored";
  return "handled";
}

std::string cwd() {
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return {};
  return buf.data();
}

std::string unhex(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<char>(std::stoi(byte, nullptr, 16)));
  return out;
}

// Environment variables every invocation record shows (null when unset), besides those a
// scenario names in "log_env".
const char* const kLoggedEnv[] = {"PI_CODING_AGENT_DIR", "PI_SKIP_VERSION_CHECK",
                                  "GIT_OPTIONAL_LOCKS",  "GIT_CONFIG_COUNT",
                                  "GIT_CONFIG_KEY_0",    "GIT_CONFIG_VALUE_0"};

}  // namespace

Invocation describe_invocation(const char* program, int argc, char** argv) {
  nlohmann::json r;
  r["program"] = program;
  r["pid"] = ::getpid();
  r["pgid"] = ::getpgrp();
  r["argv"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) r["argv"].push_back(argv[i]);
  r["fds"] = open_descriptors();
  r["stdin"] = stdin_kind();
  r["sigpipe"] = sigpipe_disposition();
  r["cwd"] = cwd();
  return Invocation{r};
}

void open_files(const char* scenario_env, const char* log_env) {
  if (const char* path = env_or(scenario_env, "ZUVO_FAKE_SCENARIO")) {
    std::ifstream in(path);
    g_scenario = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (g_scenario.is_discarded() || !g_scenario.is_object()) {
      write_stderr(std::string("fake: unreadable scenario ") + path + "\n");
      std::_Exit(90);
    }
  }
  if (const char* path = env_or(log_env, "ZUVO_FAKE_LOG")) {
    g_log_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
}

const nlohmann::json& scenario() { return g_scenario; }

void log_record(const nlohmann::json& record) {
  if (g_log_fd < 0) return;
  // One write per record: several fakes may append to the same log at once.
  const std::string line =
      record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  (void)::write(g_log_fd, line.data(), line.size());
}

void add_logged_env(nlohmann::json& record) {
  nlohmann::json env = nlohmann::json::object();
  auto add = [&](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    env[name] = v != nullptr ? nlohmann::json(v) : nlohmann::json(nullptr);
  };
  for (const char* name : kLoggedEnv) add(name);
  if (auto it = g_scenario.find("log_env"); it != g_scenario.end() && it->is_array()) {
    for (const auto& n : *it) {
      if (n.is_string()) add(n.get<std::string>());
    }
  }
  record["env"] = env;
}

void write_stdout(const std::string& bytes) { write_all(1, bytes); }
void write_stderr(const std::string& bytes) { write_all(2, bytes); }

void hang_forever() {
  for (;;) ::pause();
}

namespace {

// The updates of one streamed answer; false when stdin ended before the last.
bool answer_stream(const nlohmann::json& spec, const Context& context) {
  const std::size_t count = spec.value("count", std::size_t{0});
  const std::string delta = spec.value("delta", std::string("流式文本 "));
  const std::size_t tool_every = spec.value("tool_every", std::size_t{10});
  const std::string delta_json = nlohmann::json(delta).dump();
  std::string text;
  std::string arguments;
  // The message as Pi builds it up: its text block, and a tool call once one has started.
  auto message = [&] {
    std::string out = R"({"role":"assistant","content":[{"type":"text","text":)";
    out += nlohmann::json(text).dump();
    out += '}';
    if (!arguments.empty()) {
      out += R"(,{"type":"toolCall","id":"call_1","name":"read","arguments":{"path":)";
      out += nlohmann::json(arguments).dump();
      out += "}}";
    }
    out += R"(],"api":"openai-completions","provider":"fake","model":"fake-model",)";
    out += R"("usage":{"input":0,"output":0,"totalTokens":0},"stopReason":"stop"})";
    return out;
  };
  write_all(1, R"({"type":"message_start","message":)" + message() + "}\n");
  std::size_t written = 0;
  for (std::size_t i = 1; i <= count; ++i) {
    if (context.input_ended && context.input_ended()) break;
    const bool tool = tool_every > 0 && i % tool_every == 0;
    std::string event;
    if (tool) {
      arguments += "a";
      const std::string now = message();
      event =
          R"({"type":"message_update","message":)" + now +
          R"(,"assistantMessageEvent":{"type":"toolcall_delta","contentIndex":1,"delta":"a","partial":)" +
          now + "}}\n";
    } else {
      text += delta;
      const std::string now = message();
      event = R"({"type":"message_update","message":)" + now +
              R"(,"assistantMessageEvent":{"type":"text_delta","contentIndex":0,"delta":)" +
              delta_json + R"(,"partial":)" + now + "}}\n";
    }
    write_all(1, event);
    ++written;
  }
  log_record({{"streamed", written}});
  if (written < count) return false;
  write_all(1, R"({"type":"message_end","message":)" + message() + "}\n");
  return true;
}

// The processes "detached" started, for "end_tools". Guarded by g_detached_mutex: the thread of
// "end_tools_on_signal" reads them.
std::mutex g_detached_mutex;
std::vector<pid_t> g_detached;

// Decimal digits of `n` after `out`, without allocating (a forked tool uses it).
char* put_number(char* out, long n) {
  char digits[24];
  int count = 0;
  if (n < 0) {
    *out++ = '-';
    n = -n;
  }
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* put_text(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

// What a tool does on SIGTERM.
struct OnTerm {
  bool ignore = false;  // nothing: only SIGKILL ends it
  long linger_ms = 0;   // it ends that long after SIGTERM, as a tool that cleans up first would
};

// Sleeps `ms` milliseconds whatever interrupts it, with system calls only.
void sleep_through(long ms) {
  timespec left{ms / 1000, (ms % 1000) * 1'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Runs in the forked tool: system calls only (the fake may have a second thread). SIGTERM is
// taken synchronously rather than by a handler: a sanitizer runtime may hold a handler back until
// its next intercepted call, which a process that only waits never makes.
[[noreturn]] void become_tool(bool session, OnTerm on_term, int ready) {
  if (session ? ::setsid() < 0 : ::setpgid(0, 0) != 0) ::_exit(1);
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (on_term.ignore) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTERM, &ignore, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  } else {
    ::sigprocmask(SIG_SETMASK, &term, nullptr);
  }
  const char byte = 1;
  (void)!::write(ready, &byte, 1);
  ::close(ready);
  if (on_term.ignore) {
    for (;;) ::pause();
  }
  siginfo_t info{};
  while (::sigwaitinfo(&term, &info) < 0) {
  }
  if (on_term.linger_ms > 0) sleep_through(on_term.linger_ms);
  char line[128];
  char* end = put_text(line, "{\"tool_ended\":");
  end = put_number(end, ::getpid());
  end = put_text(end, ",\"signal\":");
  end = put_number(end, info.si_signo);
  end = put_text(end, ",\"sender\":");
  end = put_number(end, info.si_pid);
  end = put_text(end, "}\n");
  if (g_log_fd >= 0) (void)!::write(g_log_fd, line, static_cast<std::size_t>(end - line));
  ::_exit(0);
}

// Runs in a forked process: joins process group `group` (the fake's), blocks SIGTERM so that one
// sent to the group stays pending where a test can see it, tells `ready` and waits for ever.
[[noreturn]] void become_group_member(pid_t group, int ready) {
  if (::setpgid(0, group) != 0) ::_exit(1);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &term, nullptr);
  const pid_t self = ::getpid();
  (void)!::write(ready, &self, sizeof self);
  ::close(ready);
  for (;;) ::pause();
}

// A process in the fake's own process group that waits for ever; see "group_member".
void start_group_member(bool stranger) {
  const pid_t group = ::getpgrp();
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) std::_Exit(91);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!stranger) become_group_member(group, ready[1]);
    // The holder: in a group of its own, the parent of the member, and waits for ever.
    if (::setpgid(0, 0) != 0) ::_exit(1);
    if (::fork() == 0) become_group_member(group, ready[1]);
    ::close(ready[1]);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  pid_t member = -1;
  while (::read(ready[0], &member, sizeof member) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  nlohmann::json record{{"group_member", member}, {"pgid", group}};
  if (stranger) record["holder"] = pid;
  log_record(record);
}

// Does not wait for them: a tool deaf to SIGTERM must not keep the fake from ending.
std::vector<pid_t> end_tools() {
  std::vector<pid_t> tools;
  {
    std::lock_guard lock(g_detached_mutex);
    tools.swap(g_detached);
  }
  for (pid_t tool : tools) ::kill(-tool, SIGTERM);
  return tools;
}

// Takes SIGTERM and SIGHUP on a thread of its own, so the fake can end its tools and log with
// ordinary code, whatever its main thread is doing. `handler_ms` is how long it takes from the
// signal to ending the tools, as Pi's handler runs only on a later turn of its event loop.
void end_tools_on_signal(long handler_ms) {
  sigset_t taken;
  sigemptyset(&taken);
  sigaddset(&taken, SIGTERM);
  sigaddset(&taken, SIGHUP);
  ::pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  std::thread([taken, handler_ms] {
    siginfo_t info{};
    while (::sigwaitinfo(&taken, &info) < 0) {
    }
    log_record({{"signal", info.si_signo}, {"sender", info.si_pid}});
    if (handler_ms > 0) sleep_through(handler_ms);
    log_record({{"told_tools_to_end", end_tools()}});
    std::_Exit(128 + info.si_signo);
  }).detach();
}

}  // namespace

bool run_actions(const nlohmann::json& actions, const Context& context) {
  if (!actions.is_array()) return true;
  for (const auto& a : actions) {
    if (!a.is_object()) continue;
    if (auto it = a.find("line"); it != a.end()) {
      write_stdout(it->dump() + "\n");
    } else if (auto it = a.find("response"); it != a.end()) {
      nlohmann::json r = nlohmann::json::object();
      r["type"] = "response";
      const auto& cmd = context.command;
      if (cmd.is_object() && cmd.contains("id")) r["id"] = cmd.at("id");
      r["command"] = cmd.is_object() && cmd.contains("type") ? cmd.at("type") : nlohmann::json("");
      r["success"] = true;
      for (const auto& [k, v] : it->items()) {
        if (k == "echo") {
          r["data"] = cmd;
        } else {
          r[k] = v;
        }
      }
      write_stdout(r.dump() + "\n");
    } else if (auto it = a.find("raw"); it != a.end()) {
      write_stdout(it->get<std::string>());
    } else if (auto it = a.find("raw_hex"); it != a.end()) {
      write_stdout(unhex(it->get<std::string>()));
    } else if (auto it = a.find("stderr"); it != a.end()) {
      write_stderr(it->get<std::string>());
    } else if (auto it = a.find("repeat"); it != a.end()) {
      const std::string text = it->value("text", std::string("x"));
      const std::size_t count = it->value("count", std::size_t{0});
      const int fd = it->value("stream", std::string("stdout")) == "stderr" ? 2 : 1;
      std::string block;
      for (std::size_t done = 0; done < count;) {
        block.clear();
        while (block.size() < 65536 && done < count) {
          block += text;
          ++done;
        }
        write_all(fd, block);
      }
    } else if (auto it = a.find("sleep_ms"); it != a.end()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(it->get<int>()));
    } else if (auto it = a.find("exit"); it != a.end()) {
      std::_Exit(it->get<int>());
    } else if (auto it = a.find("signal"); it != a.end()) {
      const int sig = it->get<int>();
      std::signal(sig, SIG_DFL);
      ::raise(sig);
    } else if (a.contains("close_stdout")) {
      ::close(1);
    } else if (a.contains("hang")) {
      hang_forever();
    } else if (a.contains("grandchild")) {
      const pid_t pid = ::fork();
      if (pid == 0) hang_forever();
      log_record({{"grandchild", pid}});
    } else if (auto it = a.find("numbered"); it != a.end()) {
      const std::size_t count = it->value("count", std::size_t{0});
      const std::string prefix =
          "{\"type\":" + nlohmann::json(it->value("type", std::string("tick"))).dump() + ",\"n\":";
      std::string block;
      for (std::size_t n = 1; n <= count; ++n) {
        block += prefix + std::to_string(n) + "}\n";
        if (block.size() >= 65536 || n == count) {
          write_all(1, block);
          block.clear();
        }
      }
    } else if (a.contains("close_stdin")) {
      ::close(0);
    } else if (auto it = a.find("log"); it != a.end()) {
      log_record(*it);
    } else if (auto it = a.find("ignore_signal"); it != a.end()) {
      std::signal(it->get<int>(), SIG_IGN);
    } else if (auto it = a.find("answer_stream"); it != a.end()) {
      if (!answer_stream(*it, context)) return false;
    } else if (auto it = a.find("detached"); it != a.end()) {
      const std::string kind = it->get<std::string>();
      const std::string term = a.value("on_term", std::string("exit"));
      OnTerm on_term;
      on_term.ignore = term == "ignore";
      if (term == "linger") on_term.linger_ms = a.value("linger_ms", 1000L);
      int ready[2];
      if (::pipe2(ready, O_CLOEXEC) != 0) std::_Exit(91);
      const pid_t pid = ::fork();
      if (pid == 0) become_tool(kind == "session", on_term, ready[1]);
      ::close(ready[1]);
      char byte = 0;
      while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::close(ready[0]);
      {
        std::lock_guard lock(g_detached_mutex);
        g_detached.push_back(pid);
      }
      log_record({{"detached", pid}, {"kind", kind}});
    } else if (auto it = a.find("group_member"); it != a.end()) {
      start_group_member(it->get<std::string>() == "stranger");
    } else if (auto it = a.find("flood"); it != a.end()) {
      const std::string line = it->dump() + "\n";
      std::string block;
      while (block.size() < 65536) block += line;
      for (;;) write_all(1, block);
    } else if (a.contains("end_tools")) {
      log_record({{"told_tools_to_end", end_tools()}});
    } else if (a.contains("end_tools_on_signal")) {
      end_tools_on_signal(a.value("handler_ms", 0L));
    } else if (auto it = a.find("wait_file"); it != a.end()) {
      const std::string path = it->get<std::string>();
      struct stat st {};
      while (::stat(path.c_str(), &st) != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  return true;
}

}  // namespace fake
