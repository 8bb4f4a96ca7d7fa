// Child processes, observed through the fake pi's log of how it was started.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
// glibc 2.36's header declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "fake_programs.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/child_output.hpp"
#include "zuvo/runtime/unique_fd.hpp"
#include "zuvo/testing/run_on_runtime.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::runtime {
namespace {

using zuvo::testing::run_on_runtime;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// A scratch folder with a scenario file and a log for one test.
class FakeRun {
 public:
  explicit FakeRun(const json& scenario) {
    std::ofstream(dir() / "scenario.json") << scenario.dump();
  }

  const fs::path& dir() const { return folder_.path(); }

  ChildOptions options(std::vector<std::string> args) const {
    ChildOptions o;
    o.program = ZUVO_FAKE_PI;
    o.args = std::move(args);
    o.env = {{"ZUVO_FAKE_SCENARIO", (dir() / "scenario.json").string()},
             {"ZUVO_FAKE_LOG", (dir() / "log.jsonl").string()}};
    return o;
  }

  std::vector<json> log() const {
    std::vector<json> records;
    std::ifstream in(dir() / "log.jsonl");
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    return records;
  }

  // The records of the log that hold `member`.
  std::vector<json> records_with(const char* member) const {
    std::vector<json> found;
    for (const auto& r : log()) {
      if (r.contains(member)) found.push_back(r);
    }
    return found;
  }

  // Waits, within `limit`, until the log holds `count` records with `member`.
  std::vector<json> await_records(const char* member, std::size_t count,
                                  std::chrono::milliseconds limit = 10s) const {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    auto found = records_with(member);
    while (found.size() < count && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(2ms);
      found = records_with(member);
    }
    return found;
  }

  pid_t grandchild() const {
    for (const auto& r : log()) {
      if (r.contains("grandchild")) return r.at("grandchild").get<pid_t>();
    }
    return -1;
  }

 private:
  zuvo::testing::TempFolder folder_;
};

CollectedOutput collect_ok(Child child, CollectOptions options = {}) {
  auto r = run_on_runtime(collect_output(std::move(child), options));
  if (!r) throw std::runtime_error("collect failed: " + r.error().error.message());
  return std::move(*r);
}

// Waits for a process that is not our child to end: its pidfd turns readable when it exits.
bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd.valid()) return errno == ESRCH;
  pollfd ready{pidfd.get(), POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
}

// Waits until a process that is not our child has ended and its parent has reaped it. Nothing
// tells another process of a reap, so this looks after short pauses.
bool reaped_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (fs::exists("/proc/" + std::to_string(pid))) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The parent of a running process, from /proc/<pid>/stat.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  long parent = -1;
  if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) return -1;
  return static_cast<pid_t>(parent);
}

TEST(Child, StartsWithExactArgumentsDirectoryAndEnvironmentAndNothingInherited) {
  FakeRun run(json::object());
  // A descriptor the host opened without O_CLOEXEC must still not reach the child.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto options = run.options({"--version", "two words", "", "$HOME;`id`", "\xe4\xbd\xa0"});
  options.working_directory = run.dir();
  options.env.emplace_back("PI_CODING_AGENT_DIR", "/profile dir");
  options.env.emplace_back("PATH", "/nowhere");  // replaces the host's value
  options.stdin_mode = Stdio::Null;
  auto child = spawn_child(options);
  ::close(leaky);
  ASSERT_TRUE(child) << child.error().message();
  const pid_t pid = child->pid();
  (void)collect_ok(std::move(*child));

  const json start = run.log().at(0);
  EXPECT_EQ(start.at("argv"), json({"--version", "two words", "", "$HOME;`id`", "\xe4\xbd\xa0"}));
  EXPECT_EQ(start.at("cwd"), run.dir().string());
  EXPECT_EQ(start.at("env").at("PI_CODING_AGENT_DIR"), "/profile dir");
  EXPECT_EQ(start.at("fds"), json({0, 1, 2}));
  EXPECT_EQ(start.at("sigpipe"), "default");  // this test binary ignores SIGPIPE
  EXPECT_EQ(start.at("stdin"), "null");
  EXPECT_EQ(start.at("pgid"), pid);  // a process group of its own
}

TEST(Child, PipedStdinCarriesLinesBothWays) {
  FakeRun run(json::object());
  auto options = run.options({"--mode", "rpc", "--no-session", "--approve"});
  options.stdin_mode = Stdio::Piped;
  auto child = spawn_child(options);
  ASSERT_TRUE(child);
  auto in = child->take_stdin();
  auto out = child->take_stdout();
  ASSERT_TRUE(in && out);
  EXPECT_FALSE(child->take_stdin());  // taken once

  ASSERT_TRUE(run_on_runtime(in->write_all("{\"type\":\"get_state\",\"id\":\"r1\"}\n")));
  std::string got;
  while (got.find('\n') == std::string::npos) {
    auto chunk = run_on_runtime(out->read_chunk(4096));
    ASSERT_TRUE(chunk);
    ASSERT_FALSE(chunk->empty());
    got += *chunk;
  }
  const json answer = json::parse(got);
  EXPECT_EQ(answer.at("id"), "r1");
  EXPECT_EQ(answer.at("command"), "get_state");
  in->close();  // the end of input asks the fake to leave
  auto exit = run_on_runtime(child->wait());
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(run.log().at(0)["stdin"], "pipe");
}

TEST(Child, ExitCodeAndSignalAreToldApart) {
  struct Case {
    const char* name;
    json version;
    std::optional<int> code;
    std::optional<int> signal;
    bool success;
  };
  const Case cases[] = {
      {"exit 0", json::object(), 0, std::nullopt, true},
      {"exit 3", {{"exit_code", 3}}, 3, std::nullopt, false},
      {"killed", {{"actions", {{{"signal", 9}}}}}, std::nullopt, 9, false},
      {"terminated", {{"actions", {{{"signal", 15}}}}}, std::nullopt, 15, false},
  };
  for (const auto& c : cases) {
    FakeRun run(json{{"version", c.version}});
    auto child = spawn_child(run.options({"--version"}));
    ASSERT_TRUE(child) << c.name;
    auto out = collect_ok(std::move(*child));
    EXPECT_EQ(out.status.code, c.code) << c.name;
    EXPECT_EQ(out.status.signal, c.signal) << c.name;
    EXPECT_EQ(out.status.success(), c.success) << c.name;
  }
}

TEST(Child, DeadlineKillsTheChildAndItsGrandchildOnTime) {
  FakeRun run(
      json{{"version",
            {{"actions", {{{"grandchild", true}}, {{"stderr", "started\n"}}, {{"hang", true}}}}}}});
  auto child = spawn_child(run.options({"--version"}));
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  {
    // The deadline must find the grandchild already running, however slowly the fake starts.
    auto started = child->take_stderr();
    ASSERT_TRUE(started);
    std::string text;
    while (text.find('\n') == std::string::npos) {
      auto chunk = run_on_runtime(started->read_chunk(64));
      ASSERT_TRUE(chunk && !chunk->empty());
      text += *chunk;
    }
  }
  const pid_t grandchild = run.grandchild();
  ASSERT_GT(grandchild, 0);
  const auto start = Clock::now();
  CollectOptions options;
  options.deadline = start + 300ms;
  auto r = run_on_runtime(collect_output(std::move(*child), options));
  const auto took = Clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CollectFailure::TimedOut);
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 300ms + 2s);
  // The collection waited for the reap: its keeper tells of an end only once it has reaped it.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << "the child is not reaped";
  EXPECT_TRUE(ends_within(grandchild, 2s)) << "the grandchild outlived the deadline";
}

TEST(Child, OneMebibyteOnBothStreamsDrainsWithoutDeadlock) {
  // stderr is written first: a host that read stdout to its end before stderr would hang.
  const int n = 1 << 20;
  FakeRun run(json{{"version",
                    {{"stdout", ""},
                     {"actions",
                      {{{"repeat", {{"stream", "stderr"}, {"text", "e"}, {"count", n}}}},
                       {{"repeat", {{"stream", "stdout"}, {"text", "o"}, {"count", n}}}}}}}}});
  struct Case {
    const char* name;
    std::size_t limit;
    std::size_t kept;
  };
  const Case cases[] = {{"everything kept", 2u << 20, n}, {"kept up to the limit", 1000, 1000}};
  for (const auto& c : cases) {
    auto child = spawn_child(run.options({"--version"}));
    ASSERT_TRUE(child) << c.name;
    CollectOptions options;
    options.stdout_limit = c.limit;
    options.stderr_limit = c.limit;
    options.deadline = Clock::now() + 20s;
    auto out = collect_ok(std::move(*child), options);
    for (const auto* stream : {&out.stdout_output, &out.stderr_output}) {
      EXPECT_EQ(stream->total_bytes, static_cast<std::uint64_t>(n)) << c.name;
      EXPECT_EQ(stream->bytes.size(), c.kept) << c.name;
      EXPECT_EQ(stream->truncated, c.kept < static_cast<std::size_t>(n)) << c.name;
      EXPECT_TRUE(stream->complete) << c.name;
    }
    EXPECT_EQ(out.stdout_output.bytes.find('e'), std::string::npos) << c.name;
  }
}

TEST(Child, DrainAfterExitIsBoundedWhenAGrandchildKeepsThePipe) {
  FakeRun run(json{{"version", {{"actions", {{{"grandchild", true}}}}, {"stdout", "1.2.3\n"}}}});
  auto child = spawn_child(run.options({"--version"}));
  ASSERT_TRUE(child);
  CollectOptions options;
  options.drain_limit = 200ms;
  const auto start = Clock::now();
  auto out = collect_ok(std::move(*child), options);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(out.status.success());
  EXPECT_EQ(out.stdout_output.bytes, "1.2.3\n");
  EXPECT_FALSE(out.stdout_output.complete);
  const pid_t grandchild = run.grandchild();
  ASSERT_GT(grandchild, 0);
  ::kill(grandchild, SIGKILL);
}

// Reads `reader` until a whole line has arrived.
void await_line(PipeReader& reader) {
  std::string text;
  while (text.find('\n') == std::string::npos) {
    auto chunk = run_on_runtime(reader.read_chunk(64));
    ASSERT_TRUE(chunk && !chunk->empty());
    text += *chunk;
  }
}

TEST(Child, ADroppedChildIsKilledAndReapedWithItsWholeGroup) {
  FakeRun run(json{{"rpc",
                    {{"ignore_eof", true},
                     {"on_start", {{{"grandchild", true}}, {{"line", {{"type", "ready"}}}}}}}}});
  auto options = run.options({"--mode", "rpc"});
  options.stdin_mode = Stdio::Piped;
  pid_t pid = -1;
  {
    auto child = spawn_child(options);
    ASSERT_TRUE(child);
    pid = child->pid();
    auto out = child->take_stdout();
    ASSERT_TRUE(out);
    await_line(*out);  // the grandchild exists once the line is written
  }
  const pid_t grandchild = run.grandchild();
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(ends_within(grandchild, 5s)) << "the grandchild outlived its dropped parent";
  EXPECT_TRUE(reaped_within(pid, 5s)) << "the dropped child was left a zombie";
}

std::set<int> open_descriptors() {
  std::set<int> fds;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    fds.insert(std::stoi(e.path().filename().string()));
  }
  return fds;
}

TEST(Child, AnExitThatCameBeforeTheWaitLeavesNoDescriptorBehind) {
  // The exit happens while nothing waits for it; the wait must still end, and nothing the start
  // opened may stay open.
  auto run_one = [] {
    FakeRun run(json::object());
    auto options = run.options({"--version"});
    options.stdout_mode = Stdio::Null;
    options.stderr_mode = Stdio::Null;
    auto child = spawn_child(options);
    ASSERT_TRUE(child);
    ASSERT_TRUE(ends_within(child->pid(), 10s));
    auto exit = run_on_runtime(child->wait());
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);
  };
  // The runtime opens its own descriptors on first use; count only what the waits leave behind.
  run_one();
  const auto before = open_descriptors();
  for (int round = 0; round < 40; ++round) run_one();
  std::vector<int> leaked;
  for (int fd : open_descriptors()) {
    if (!before.contains(fd)) leaked.push_back(fd);
  }
  EXPECT_TRUE(leaked.empty()) << leaked.size() << " descriptors left open";
}

TEST(Child, KillEndsTheChildWithTheKillSignal) {
  FakeRun run(json{{"version", {{"actions", {{{"hang", true}}}}}}});
  auto child = spawn_child(run.options({"--version"}));
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->try_wait().has_value());
  ASSERT_TRUE(child->kill());
  auto exit = run_on_runtime(child->wait());
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->signal, SIGKILL);
  EXPECT_FALSE(exit->code.has_value());
  EXPECT_TRUE(child->kill());  // after the reap: nothing fails
  auto again = child->try_wait();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, *exit);  // the status is kept
}

// The spawn helper (a host in miniature, built beside this test program) once it has started
// `args` as its child, and that child's pid.
struct MiniatureHost {
  Child process;
  std::optional<PipeWriter> input;  // held open: the helper exits once it is closed
  pid_t child = -1;
  pid_t direct = -1;  // what it started itself, with --also-direct
};

std::optional<MiniatureHost> start_miniature_host(
    std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
  ChildOptions options;
  options.program = fs::read_symlink("/proc/self/exe").parent_path() / "runtime-spawn-helper";
  options.args = std::move(args);
  options.env = std::move(env);
  options.stdin_mode = Stdio::Piped;
  options.stderr_mode = Stdio::Null;
  auto started = spawn_child(options);
  if (!started) {
    ADD_FAILURE() << started.error().message();
    return std::nullopt;
  }
  MiniatureHost host{std::move(*started), std::nullopt, -1, -1};
  host.input = host.process.take_stdin();
  auto out = host.process.take_stdout();
  std::string line;
  while (line.find('\n') == std::string::npos) {
    auto chunk = run_on_runtime(out->read_chunk(64));
    if (!chunk || chunk->empty()) {
      ADD_FAILURE() << "the helper ended without starting its child";
      return std::nullopt;
    }
    line += *chunk;
  }
  std::size_t end = 0;
  host.child = std::stoi(line, &end);
  if (line[end] == ' ') host.direct = std::stoi(line.substr(end + 1));
  return host;
}

TEST(Child, DiesWithAHostKilledOutrightButNotWithTheThreadThatStartedIt) {
  auto host = start_miniature_host({"/bin/sleep", "1000"});
  ASSERT_TRUE(host);
  const pid_t child = host->child;
  UniqueFd watch(::pidfd_open(child, 0));
  ASSERT_TRUE(watch.valid());
  // The helper has seen the thread that asked for the child end for good: a signal tied to that
  // thread would already be on its way, and a killed child ends at once.
  EXPECT_FALSE(ends_within(child, 300ms)) << "the child died with the thread that started it";
  ASSERT_TRUE(host->process.kill());  // the helper's own group only: its child has its own
  EXPECT_TRUE(ends_within(child, 10s)) << "the child outlived its host";
  if (!ends_within(child, 0ms)) ::kill(child, SIGKILL);
}

// The keeper takes the end of the host's side of their socket as the host's end, so no process
// but the host may hold that side: not one the host started itself, without the keeper, which
// outlives it (a library's helper, say).
TEST(Child, AHostsEndReachesItsKeeperWhileAProcessTheHostStartedItselfRuns) {
  auto host = start_miniature_host({"--also-direct", "/bin/sleep", "1000", "/bin/sleep", "1000"});
  ASSERT_TRUE(host);
  ASSERT_GT(host->direct, 0);
  UniqueFd child_end(::pidfd_open(host->child, 0));
  ASSERT_TRUE(child_end.valid());
  ASSERT_EQ(::kill(host->process.pid(), SIGKILL), 0);
  ASSERT_TRUE(run_on_runtime(host->process.wait()));
  pollfd ready{child_end.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&ready, 1, 10'000), 1) << "the keeper never saw its host end";
  ::kill(host->direct, SIGKILL);
  ::kill(host->child, SIGKILL);
  EXPECT_TRUE(reaped_within(host->direct, 10s));
}

// Everything a host's child started, in its group or in a group or session of its own, ends
// when the host ends, however it ends: the child first gets SIGTERM (a Pi ends its own tools
// then), and what is still there after the grace is killed.
TEST(Child, EverythingBelowAHostsChildrenEndsWithTheHostHoweverItEnds) {
  struct Case {
    const char* name;
    int signal;  // sent to the host; 0: its input is closed and it exits by itself
  };
  const Case cases[] = {
      {"killed outright", SIGKILL},
      {"terminated", SIGTERM},
      {"exits leaving its child running", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun run(json{{"rpc",
                      {{"ignore_eof", true},
                       {"on_start",
                        {{{"end_tools_on_signal", true}},
                         {{"detached", "group"}},
                         {{"detached", "session"}},
                         {{"detached", "session"}, {"on_term", "ignore"}},
                         {{"grandchild", true}},
                         {{"log", {{"ready", true}}}}}}}}});
    auto host = start_miniature_host({ZUVO_FAKE_PI, "--mode", "rpc"}, run.options({}).env);
    ASSERT_TRUE(host);
    const pid_t pi = host->child;
    auto ready = [&] {
      for (const auto& r : run.log()) {
        if (r.contains("ready")) return true;
      }
      return false;
    };
    while (!ready()) {
      ASSERT_FALSE(ends_within(pi, 2ms)) << "the fake ended before it was ready";
    }
    std::vector<pid_t> tools;
    pid_t grandchild = -1;
    for (const auto& r : run.log()) {
      if (r.contains("detached")) tools.push_back(r.at("detached").get<pid_t>());
      if (r.contains("grandchild")) grandchild = r.at("grandchild").get<pid_t>();
    }
    ASSERT_EQ(tools.size(), 3u);
    const pid_t keeper = parent_of(pi);
    ASSERT_GT(keeper, 0);
    ASSERT_NE(keeper, host->process.pid()) << "the host's child is not its keeper's";

    if (c.signal != 0) {
      ASSERT_EQ(::kill(host->process.pid(), c.signal), 0);
    } else {
      host->input.reset();
    }
    ASSERT_TRUE(run_on_runtime(host->process.wait()));
    // The grace is 2 s; a keeper that has ended has reaped everything below it.
    ASSERT_TRUE(ends_within(keeper, 5s)) << "the keeper did not end what was left";
    for (pid_t pid : {pi, tools[0], tools[1], tools[2], grandchild}) {
      EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid << " is left";
    }
    std::optional<json> signalled;
    std::vector<json> tool_ends;
    for (const auto& r : run.log()) {
      if (r.contains("signal") && !r.contains("tool_ended")) signalled = r;
      if (r.contains("tool_ended")) tool_ends.push_back(r);
    }
    ASSERT_TRUE(signalled) << "Pi was not sent SIGTERM before it was killed";
    EXPECT_EQ(signalled->at("signal"), SIGTERM);
    EXPECT_EQ(signalled->at("sender"), keeper);
    // The two tools that take SIGTERM were ended by Pi itself; the deaf one was killed.
    ASSERT_EQ(tool_ends.size(), 2u) << run.log().size();
    for (const auto& end : tool_ends) EXPECT_EQ(end.at("sender"), pi) << end.dump();
  }
}

// The one child of `parent` (a miniature host's is its keeper), or -1.
pid_t only_child_of(pid_t parent) {
  pid_t found = -1;
  for (const auto& process : zuvo::testing::all_processes()) {
    if (process.parent != parent) continue;
    if (found != -1) return -1;
    found = process.pid;
  }
  return found;
}

// A process that has come back to the keeper, however it came, has its grace at the host's end:
// SIGTERM first, and a kill only once the grace is over. So a tool that needs a second to end
// after SIGTERM ends by itself, and one deaf to SIGTERM is killed no sooner than the grace.
TEST(Child, WhatCameBackToTheKeeperGetsSIGTERMAndTheGraceBeforeAnyKill) {
  constexpr auto kGrace = 2s;  // the keeper's, the same a Pi has after its input closes
  const json tools = {{{"detached", "session"}, {"on_term", "linger"}, {"linger_ms", 1000}},
                      {{"detached", "session"}, {"on_term", "ignore"}}};
  struct Case {
    const char* name;
    json scenario;
    std::vector<std::string> args;
    bool parent_ends_first;  // the tools' parent ends by itself while the host runs
  };
  const Case cases[] = {
      {"its parent ended while the host ran",
       {{"version", {{"actions", tools}}}},
       {ZUVO_FAKE_PI, "--version"},
       true},
      // Killed by the keeper's own SIGTERM, as a Pi that does not end its tools would be.
      {"its parent ended when the host did",
       {{"rpc", {{"ignore_eof", true}, {"on_start", tools}}}},
       {ZUVO_FAKE_PI, "--mode", "rpc"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun run(c.scenario);
    auto host = start_miniature_host(c.args, run.options({}).env);
    ASSERT_TRUE(host);
    const pid_t parent = host->child;
    const auto started = run.await_records("detached", 2);
    ASSERT_EQ(started.size(), 2u) << "the tools never came up";
    const pid_t lingering = started[0].at("detached").get<pid_t>();
    const pid_t deaf = started[1].at("detached").get<pid_t>();
    UniqueFd deaf_end(::pidfd_open(deaf, 0));
    ASSERT_TRUE(deaf_end.valid());
    const pid_t keeper = only_child_of(host->process.pid());
    ASSERT_GT(keeper, 0);
    if (c.parent_ends_first) {
      ASSERT_TRUE(ends_within(parent, 10s));
      EXPECT_EQ(parent_of(lingering), keeper) << "the tool did not come back to the keeper";
    }

    const auto host_killed = Clock::now();
    ASSERT_EQ(::kill(host->process.pid(), SIGKILL), 0);
    ASSERT_TRUE(run_on_runtime(host->process.wait()));
    pollfd ready{deaf_end.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 10'000), 1) << "the tool deaf to SIGTERM was never killed";
    EXPECT_GE(Clock::now() - host_killed, kGrace) << "killed before the grace was over";
    ASSERT_TRUE(ends_within(keeper, 5s)) << "the keeper did not end";

    const auto ends = run.records_with("tool_ended");
    ASSERT_EQ(ends.size(), 1u) << "the tool that needed a second was killed first";
    EXPECT_EQ(ends[0].at("tool_ended"), lingering);
    EXPECT_EQ(ends[0].at("signal"), SIGTERM);
    EXPECT_EQ(ends[0].at("sender"), keeper);
    for (pid_t pid : {parent, lingering, deaf}) {
      EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid << " is left";
    }
  }
}

// The signals a process has pending for it as a whole, from /proc/<pid>/status.
std::uint64_t pending_signals(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ShdPnd:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// After a child's end its process group id is free for the system to give again, so a signal
// for the child reaches its group only while the keeper holds that id: while a process of the
// group has come back to the keeper and is not reaped. A group whose remaining member belongs to
// a process of another group is not held, and the signal reaches nobody.
TEST(Child, ASignalAfterAChildsEndReachesItsGroupOnlyWhileTheKeeperHoldsIt) {
  struct Case {
    const char* name;
    const char* member;  // "child": it came back to the keeper; "stranger": it has another parent
    bool reached;
  };
  const Case cases[] = {
      {"a member that came back to the keeper", "child", true},
      {"a member whose parent is of another group", "stranger", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun run(json{{"version", {{"actions", {{{"group_member", c.member}}}}}}});
    auto child = spawn_child(run.options({"--version"}));
    ASSERT_TRUE(child);
    const pid_t group = child->pid();
    ASSERT_TRUE(run_on_runtime(child->wait()));  // reaped by the keeper
    const auto logged = run.records_with("group_member");
    ASSERT_EQ(logged.size(), 1u);
    const pid_t member = logged[0].at("group_member").get<pid_t>();
    const pid_t holder = logged[0].value("holder", -1);
    ASSERT_EQ(logged[0].at("pgid"), group);
    EXPECT_EQ(parent_of(member) == child_keeper_pid().value_or(-1), holder == -1);

    ASSERT_TRUE(child->terminate());
    // The keeper acts on requests in order, and has signalled once it has started the next child.
    FakeRun next(json::object());
    auto after = spawn_child(next.options({"--version"}));
    ASSERT_TRUE(after);
    (void)collect_ok(std::move(*after));
    // The member blocks SIGTERM, so a signal that reached it is still pending.
    EXPECT_EQ((pending_signals(member) >> (SIGTERM - 1)) & 1, c.reached ? 1u : 0u);

    for (pid_t pid : {holder, member}) {
      if (pid > 0) ::kill(pid, SIGKILL);
    }
    for (pid_t pid : {holder, member}) {
      if (pid > 0) {
        EXPECT_TRUE(reaped_within(pid, 10s)) << pid << " is left";
      }
    }
  }
}

// A process whose parent ends while the host runs comes back to the keeper, which reaps it once
// it ends, so it neither escapes the end of the host nor stays a zombie.
TEST(Child, AProcessWhoseParentEndsComesBackToTheKeeperAndIsReaped) {
  FakeRun run(json{{"version", {{"actions", {{{"detached", "session"}}}}}}});
  auto child = spawn_child(run.options({"--version"}));
  ASSERT_TRUE(child);
  ASSERT_TRUE(run_on_runtime(child->wait()));
  pid_t tool = -1;
  for (const auto& r : run.log()) {
    if (r.contains("detached")) tool = r.at("detached").get<pid_t>();
  }
  ASSERT_GT(tool, 0);
  EXPECT_EQ(parent_of(tool), child_keeper_pid().value_or(-1));
  ASSERT_EQ(::kill(tool, SIGTERM), 0);
  EXPECT_TRUE(reaped_within(tool, 10s)) << "the orphan was left a zombie";
}

TEST(Child, TerminateSendsSIGTERMToTheChildsGroup) {
  FakeRun run(json{{"rpc",
                    {{"ignore_eof", true},
                     {"on_start",
                      {{{"end_tools_on_signal", true}},
                       {{"detached", "group"}},
                       {{"line", {{"type", "ready"}}}}}}}}});
  auto options = run.options({"--mode", "rpc"});
  options.stdin_mode = Stdio::Piped;
  auto child = spawn_child(options);
  ASSERT_TRUE(child);
  auto out = child->take_stdout();
  ASSERT_TRUE(out);
  await_line(*out);
  ASSERT_TRUE(child->terminate());
  auto exit = run_on_runtime(child->wait());
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 128 + SIGTERM) << "the fake did not take SIGTERM as Pi does";
  // The tool may end after its parent.
  const auto tool_ends = run.await_records("tool_ended", 1);
  ASSERT_EQ(tool_ends.size(), 1u);
  EXPECT_EQ(tool_ends[0].at("sender"), child->pid());
}

// Should the keeper be killed outright, its children die with it, their waits end, and the next
// start has a keeper again.
TEST(Child, AKeeperKilledOutrightTakesItsChildrenAndTheNextStartHasANewOne) {
  FakeRun hung(json{{"version", {{"actions", {{{"hang", true}}}}}}});
  auto child = spawn_child(hung.options({"--version"}));
  ASSERT_TRUE(child);
  const auto keeper = child_keeper_pid();
  ASSERT_TRUE(keeper);
  ASSERT_EQ(::kill(*keeper, SIGKILL), 0);
  auto exit = run_on_runtime(child->wait());
  EXPECT_FALSE(exit) << "a wait for a child whose keeper is gone must fail";
  EXPECT_TRUE(ends_within(child->pid(), 5s)) << "the child outlived its keeper";
  EXPECT_TRUE(reaped_within(*keeper, 5s)) << "the gone keeper was left a zombie";

  FakeRun next(json::object());
  auto again = spawn_child(next.options({"--version"}));
  ASSERT_TRUE(again) << again.error().message();
  auto collected = collect_ok(std::move(*again));
  EXPECT_EQ(collected.status.code, 0);
  EXPECT_NE(child_keeper_pid(), keeper);
}

TEST(Child, KillAllChildrenEndsEveryGroupStillRunningAndReapsIt) {
  FakeRun run(json{{"rpc",
                    {{"ignore_eof", true},
                     {"on_start", {{{"grandchild", true}}, {{"line", {{"type", "ready"}}}}}}}}});
  auto options = run.options({"--mode", "rpc"});
  options.stdin_mode = Stdio::Piped;
  auto first = spawn_child(options);
  ASSERT_TRUE(first);
  auto first_out = first->take_stdout();
  ASSERT_TRUE(first_out);
  await_line(*first_out);  // its grandchild exists once the line is written
  const pid_t grandchild = run.grandchild();
  ASSERT_GT(grandchild, 0);
  FakeRun hung(json{{"version", {{"actions", {{{"hang", true}}}}}}});
  auto second = spawn_child(hung.options({"--version"}));
  ASSERT_TRUE(second);
  auto spared = spawn_child(hung.options({"--version"}));
  ASSERT_TRUE(spared);
  auto finished = spawn_child(hung.options({"--unknown"}));
  ASSERT_TRUE(finished);
  ASSERT_TRUE(run_on_runtime(finished->wait()));

  const pid_t keep[] = {spared->pid()};
  EXPECT_GE(kill_all_children(keep), 2u);
  // Reaped before the call returned: the exit is known without waiting.
  for (const Child* child : {&*first, &*second}) {
    auto exit = child->try_wait();
    ASSERT_TRUE(exit && *exit);
    EXPECT_EQ((*exit)->signal, SIGKILL);
  }
  EXPECT_TRUE(ends_within(grandchild, 5s)) << "a grandchild in the killed group lived on";
  auto kept = finished->try_wait();
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->code, 64) << "a child that had ended keeps its own status";
  // Killed ones are reaped before the call returns, so a spared child killed by mistake would
  // show its exit here already.
  EXPECT_FALSE(spared->try_wait().has_value()) << "the spared child was killed";
  EXPECT_GE(kill_all_children(), 1u);
  auto last = spared->try_wait();
  ASSERT_TRUE(last && *last);
  EXPECT_EQ((*last)->signal, SIGKILL);
}

TEST(Child, RefusesWhatCannotBeStarted) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::errc error;
    std::optional<fs::path> working_directory = std::nullopt;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"relative program", "fake-pi", {}, {}, std::errc::invalid_argument},
      {"missing program", "/nonexistent/zuvo/pi", {}, {}, std::errc::no_such_file_or_directory},
      // A NUL would silently cut the argument short and change what the child is asked to do.
      {"argument with NUL", ZUVO_FAKE_PI, {"--version\0--x"s}, {}, std::errc::invalid_argument},
      {"variable name with =", ZUVO_FAKE_PI, {}, {{"A=B", "c"}}, std::errc::invalid_argument},
      {"empty variable name", ZUVO_FAKE_PI, {}, {{"", "c"}}, std::errc::invalid_argument},
      // Cut at the NUL, the folder would be /tmp, and the child would run there.
      {"working directory with NUL",
       ZUVO_FAKE_PI,
       {},
       {},
       std::errc::invalid_argument,
       fs::path("/tmp\0/elsewhere"s)},
      {"missing working directory",
       ZUVO_FAKE_PI,
       {},
       {},
       std::errc::no_such_file_or_directory,
       fs::path("/nonexistent/zuvo")},
  };
  for (const auto& c : cases) {
    ChildOptions options;
    options.program = c.program;
    options.args = c.args;
    options.env = c.env;
    options.working_directory = c.working_directory;
    auto child = spawn_child(options);
    ASSERT_FALSE(child) << c.name;
    EXPECT_EQ(child.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::runtime
