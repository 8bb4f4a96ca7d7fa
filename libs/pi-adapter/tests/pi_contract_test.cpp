// The Pi executable as the host uses it, acted out by the fake pi and reached
// only through the adapter's own functions.

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zuvo/pi_adapter/capture_stderr.hpp"
#include "zuvo/pi_adapter/discovery.hpp"
#include "zuvo/pi_adapter/launch_config.hpp"
#include "zuvo/pi_adapter/probe.hpp"
#include "zuvo/pi_adapter/rpc_launch.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::pi_adapter {
namespace {
namespace fs = std::filesystem;
using boost::asio::awaitable;
using nlohmann::json;
using testing::FakePi;
using testing::run_on_runtime;
using testing::ScopedEnv;
using testing::TempDir;

// Discovery gets a search string whose first entry is relative and whose second holds only a
// symlink to the fake. The test expects the canonical target of that symlink back. It also expects
// that probing it starts Pi exactly once, with nothing but "--version" on the command line.
TEST(PiContract, DiscoveredPiAnswersVersionProbe) {
  TempDir tmp;
  tmp.mkdir("bin");
  FakePi fake(json{{"version", {{"stdout", "pi 0.9.1\n"}}}});
  fs::create_symlink(fake.executable(), tmp / "bin/pi");
  // Together with the unsetenv below, this makes sure the variable is absent, so the final check
  // can see that the probe adds no profile variable of its own.
  ScopedEnv no_profile("PI_CODING_AGENT_DIR");
  ::unsetenv("PI_CODING_AGENT_DIR");

  // The expected value is the fake's canonical path, not the symlink, so the result has to be
  // resolved through the link found in the second entry.
  const auto found = discover_executable("relative/bin:" + (tmp / "bin").string());
  ASSERT_TRUE(found.ok()) << describe(found.error());
  EXPECT_EQ(found.value(), fs::canonical(fake.executable()));

  const auto probed = run_on_runtime(probe_version(found.value(), kProbeTimeLimit));
  ASSERT_TRUE(probed.ok()) << describe(probed.error());
  EXPECT_EQ(probed.value(), (PiProbeOutcome{found.value(), "pi 0.9.1"}));

  // The fake writes one log record per event it sees, so a single record means the probe started
  // one process and sent it nothing to read.
  const auto log = fake.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at("argv"), json({"--version"}));
  EXPECT_EQ(log[0].at("stdin"), "null");
  EXPECT_EQ(log[0].at("sigpipe"), "default");
  EXPECT_EQ(log[0].at("cwd"), fs::current_path().string());
  // A JSON null here means the variable was missing from the child's environment.
  EXPECT_EQ(log[0].at("env").at("PI_CODING_AGENT_DIR"), nullptr);
}

// What a started RPC session saw, and what came back through its pipes.
struct RpcRun {
  // Stays -1 if the spawn fails, a pipe is missing, waiting fails, or the status carries no exit
  // code.
  int exit_code = -1;
  // Text before the first line feed; if none arrived, substr with npos keeps all that was read.
  std::string first_line;
  StderrSnapshot stderr_snapshot;
};

// The order matters. Standard error is captured on its own task before anything is written, so Pi
// cannot stall on a full error pipe. Input is closed only after the first reply line has been
// read. The buffer is snapshotted only after the capture has been joined, so every error byte is
// in it.
awaitable<RpcRun> run_rpc_session(PiLaunchConfig config, std::string command_line) {
  RpcRun run;
  auto child = runtime::spawn_child(rpc_child_options(config));
  if (!child.ok()) co_return run;
  auto in = child.value().take_stdin();
  auto out = child.value().take_stdout();
  auto err = child.value().take_stderr();
  // Any pipe that could not be taken leaves the default run, with exit code -1.
  if (!in || !out || !err) co_return run;

  SharedStderrBuffer buffer{config.stderr_limit};
  auto capture = runtime::spawn(capture_stderr(std::move(*err), buffer));

  (void)co_await in->write_all(std::move(command_line));
  std::string received;
  // Reading stops at the first line feed, at a failed read, or at an empty chunk, which marks the
  // end of the stream.
  while (received.find('\n') == std::string::npos) {
    auto chunk = co_await out->read_chunk(4096);
    if (!chunk.ok() || chunk.value().empty()) break;
    received += chunk.value();
  }
  run.first_line = received.substr(0, received.find('\n'));
  // Closing standard input is how the host asks Pi to end.
  in->close();
  auto status = co_await child.value().wait();
  if (status.ok() && status.value().code) run.exit_code = *status.value().code;
  (void)co_await capture.join();
  run.stderr_snapshot = (co_await buffer.lock())->snapshot();
  co_return run;
}

// The config starts with a ".." in the workspace and a symlinked profile. It is validated as
// given, then each path is made canonical. The session directory text, however, reaches argv
// untouched. The expected log has three records: the start, the received command, and the end of
// input.
TEST(PiContract, RpcSessionStartsAsConfiguredAndEndsWhenInputCloses) {
  TempDir tmp;
  tmp.mkdir("work/project");
  tmp.mkdir("profiles/default");
  fs::create_symlink(tmp / "profiles/default", tmp / "profile-link");
  FakePi fake(json{{"rpc", {{"on_start", {{{"stderr", "loading\nAPI_KEY=abc\n"}}}}}}});

  PiLaunchConfig config;
  config.executable = fake.executable();
  config.workspace = tmp / "work/../work/project";
  config.profile_dir = tmp / "profile-link";
  // Relative and unnormalised on purpose; the argv check below expects these exact bytes.
  config.startup.session = PiSessionMode{PiSessionMode::Directory{"sessions/../here"}};
  config.startup.no_approve = true;
  ASSERT_TRUE(validate_config(config).ok());
  auto executable = canonical_executable(config.executable);
  auto workspace = canonical_directory(config.workspace);
  auto profile = canonical_directory(*config.profile_dir);
  ASSERT_TRUE(executable.ok() && workspace.ok() && profile.ok());
  config.executable = executable.value();
  config.workspace = workspace.value();
  config.profile_dir = profile.value();

  const RpcRun run = run_on_runtime(run_rpc_session(config, R"({"type":"get_state","id":"req-1"})"
                                                            "\n"));
  EXPECT_EQ(run.exit_code, 0);
  const json response = json::parse(run.first_line, nullptr, false);
  EXPECT_EQ(response.at("type"), "response");
  EXPECT_EQ(response.at("id"), "req-1");
  EXPECT_EQ(response.at("command"), "get_state");
  // The line holding "API_KEY" is replaced and "loading" kept; false means the limit was not
  // reached.
  EXPECT_EQ(run.stderr_snapshot, (StderrSnapshot{"loading\n[REDACTED]\n", false}));

  const auto log = fake.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].at("argv"),
            json({"--mode", "rpc", "--session-dir", "sessions/../here", "--no-approve"}));
  EXPECT_EQ(log[0].at("cwd"), (tmp / "work/project").string());
  EXPECT_EQ(log[0].at("env").at("PI_CODING_AGENT_DIR"), (tmp / "profiles/default").string());
  EXPECT_EQ(log[0].at("stdin"), "pipe");
  // The child is expected to hold only descriptors 0, 1 and 2.
  EXPECT_EQ(log[0].at("fds"), json({0, 1, 2}));
  EXPECT_EQ(log[1].at("received").at("id"), "req-1");
  // This record comes from in->close(): Pi saw end of input.
  EXPECT_EQ(log[2], json({{"stdin", "eof"}}));
}

// When profile_dir is left empty, the host's own profile variable reaches Pi as it is. NoSession
// gives "--no-session", and leaving no_approve at its default gives "--approve".
TEST(PiContract, WithoutProfileTheEnvironmentIsInheritedUnchanged) {
  TempDir tmp;
  FakePi fake(json::object());
  ScopedEnv host_profile("PI_CODING_AGENT_DIR", "/host/value");
  PiLaunchConfig config;
  config.executable = fs::canonical(fake.executable());
  config.workspace = tmp.path();
  config.startup.session = PiSessionMode{PiSessionMode::NoSession{}};

  const RpcRun run = run_on_runtime(run_rpc_session(config, "{\"type\":\"abort\"}\n"));
  EXPECT_EQ(run.exit_code, 0);
  const auto log = fake.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].at("argv"), json({"--mode", "rpc", "--no-session", "--approve"}));
  EXPECT_EQ(log[0].at("env").at("PI_CODING_AGENT_DIR"), "/host/value");
}

}  // namespace
}  // namespace zuvo::pi_adapter
