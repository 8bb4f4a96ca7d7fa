// The fakes act out what other tests rely on: these cases pin that behaviour down.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <csignal>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include "fake_programs.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/child_output.hpp"
#include "zuvo/runtime/runtime.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace {

using nlohmann::json;
using namespace zuvo::runtime;
namespace fs = std::filesystem;

// What one run of a fake gave back; when `timed_out` is true the other fields are left empty or
// default-constructed, so a test that times out must not read the status.
struct FakeResult {
  std::string stdout_text;
  std::string stderr_text;
  ExitStatus status;
  bool timed_out = false;
};

// Reads `out` until the text read holds `until`; "" when the stream ended first.
boost::asio::awaitable<std::string> read_until(std::shared_ptr<PipeReader> out, std::string until) {
  std::string text;
  // Each pass appends up to 65536 bytes, so the returned text can run past `until` into whatever
  // the fake wrote after it in the same chunk.
  while (text.find(until) == std::string::npos) {
    auto chunk = co_await out->read_chunk(65536);
    // A null or empty chunk means stdout ended; any partial text read so far is dropped, so
    // callers can treat "" alone as "ended first".
    if (!chunk || chunk->empty()) co_return std::string();
    text += *chunk;
  }
  co_return text;
}

// A conversation that keeps stdin open: writes `line`, reads until `until` appears, then
// closes stdin and waits for the end.
boost::asio::awaitable<std::string> converse(Child child, std::string line, std::string until) {
  // Stdin is written once and kept open until the reply arrives, so the fake is still reading and
  // does not see end of input while it answers.
  auto in = child.take_stdin();
  // Stdout is moved into a shared_ptr because read_until takes shared ownership of the reader.
  auto out = std::make_shared<PipeReader>(std::move(*child.take_stdout()));
  (void)co_await in->write_all(std::move(line));
  std::string text = co_await read_until(out, until);
  // Closing stdin only after the reply gives the fake end of input, and waiting on the child
  // afterwards keeps it from outliving the conversation.
  in->close();
  (void)co_await child.wait();
  co_return text;
}

// Waits for the ready line, sends SIGTERM, then asks a question: an answer means the signal
// was ignored (one not ignored ends the fake before it reads the question).
boost::asio::awaitable<std::string> ask_after_sigterm(Child child) {
  auto in = child.take_stdin();
  auto out = std::make_shared<PipeReader>(std::move(*child.take_stdout()));
  // The scenario lists ignore_signal before the ready line, so once that line is read the fake has
  // already acted on the ignore before SIGTERM is sent.
  if ((co_await read_until(out, "\n")).empty()) co_return "no ready line";
  ::kill(child.pid(), SIGTERM);
  (void)co_await in->write_all("{\"type\":\"get_state\",\"id\":\"s\"}\n");
  std::string answer = co_await read_until(out, "\n");
  in->close();
  (void)co_await child.wait();
  // An empty answer means stdout closed before a reply line, which is what a fake ended by SIGTERM
  // produces.
  co_return answer.empty() ? "ended" : answer;
}

// Splits text into newline-terminated lines and parses each one as JSON; a trailing piece without
// a newline is dropped, and json::parse throws on a line that is not JSON. For example, "{}\n{"
// yields one element.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> out;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    out.push_back(json::parse(text.substr(at, end - at)));
  }
  return out;
}

class Fakes : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test gets its own scenario, log and state
  // files.
  void SetUp() override { dir_ = folder_.path(); }

  static boost::asio::awaitable<FakeResult> drive(Child child, std::string input,
                                                  std::chrono::milliseconds limit) {
    // With stdin piped the whole input is written and then closed, so a fake that reads to end of
    // input finishes instead of waiting for more.
    if (auto in = child.take_stdin()) {
      (void)co_await in->write_all(std::move(input));
      in->close();
    }
    CollectOptions options;
    options.deadline = Clock::now() + limit;
    auto out = co_await collect_output(std::move(child), options);
    // A deadline miss becomes a normal result with timed_out set, so tests can assert on it; any
    // other collect failure throws and fails the test.
    if (!out && out.error().kind == CollectFailure::TimedOut) {
      co_return FakeResult{{}, {}, {}, true};
    }
    if (!out) throw std::runtime_error("collect failed");
    co_return FakeResult{out->stdout_output.bytes, out->stderr_output.bytes, out->status};
  }

  FakeResult run(const char* program, const json& scenario, std::vector<std::string> args,
                 std::string input = {},
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The scenario file is rewritten before every start, so several runs in one test can use
    // different scenarios in the same folder.
    std::ofstream(dir_ / "scenario.json") << scenario.dump();
    ChildOptions options;
    options.program = program;
    options.args = std::move(args);
    // Running in dir_ is what lets the git test compare the logged cwd with dir_.
    options.working_directory = dir_;
    options.stdin_mode = Stdio::Piped;
    options.env = {{"ZUVO_FAKE_SCENARIO", (dir_ / "scenario.json").string()},
                   {"ZUVO_FAKE_LOG", (dir_ / "log.jsonl").string()}};
    auto child = spawn_child(options);
    if (!child) throw std::runtime_error("spawn failed");
    auto done = std::make_shared<std::promise<FakeResult>>();
    auto future = done->get_future();
    // The coroutine runs on the runtime while this thread blocks on the future; the 30 s wait is
    // longer than the 20 s default deadline, so a slow fake normally shows up as timed_out rather
    // than as this throw.
    spawn_detached(deliver(done, drive(std::move(*child), std::move(input), limit)));
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      throw std::runtime_error("the fake did not finish");
    }
    return future.get();
  }

  using Conversation = std::function<boost::asio::awaitable<std::string>(Child)>;

  // The lambda captures copies of both strings, so each call hands converse its own line and
  // marker.
  static Conversation converse_with(std::string line, std::string until) {
    return [line, until](Child child) { return converse(std::move(child), line, until); };
  }

  // Starts the fake with stdin and stdout piped and hands it to `conversation`; gives what that
  // gives.
  std::string talk(const char* program, const json& scenario, std::vector<std::string> args,
                   Conversation conversation) {
    std::ofstream(dir_ / "scenario.json") << scenario.dump();
    ChildOptions options;
    options.program = program;
    options.args = std::move(args);
    options.stdin_mode = Stdio::Piped;
    // Conversations read only stdout, so stderr goes nowhere; unlike run, no working directory is
    // set here.
    options.stderr_mode = Stdio::Null;
    options.env = {{"ZUVO_FAKE_SCENARIO", (dir_ / "scenario.json").string()},
                   {"ZUVO_FAKE_LOG", (dir_ / "log.jsonl").string()}};
    auto child = spawn_child(options);
    if (!child) throw std::runtime_error("spawn failed");
    auto done = std::make_shared<std::promise<std::string>>();
    auto future = done->get_future();
    spawn_detached(deliver_text(done, conversation(std::move(*child))));
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      throw std::runtime_error("the conversation did not finish");
    }
    return future.get();
  }

  static boost::asio::awaitable<void> deliver_text(std::shared_ptr<std::promise<std::string>> done,
                                                   boost::asio::awaitable<std::string> work) {
    // Any exception from the conversation is stored in the promise, so future.get() in talk
    // rethrows it on the test thread.
    try {
      done->set_value(co_await std::move(work));
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  }

  static boost::asio::awaitable<void> deliver(std::shared_ptr<std::promise<FakeResult>> done,
                                              boost::asio::awaitable<FakeResult> work) {
    try {
      // Same as deliver_text but for a whole run: exceptions, including the "collect failed"
      // throw, reach run through the future.
      done->set_value(co_await std::move(work));
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  }

  // Reads the fake's log one JSON record per line; a malformed line makes json::parse throw and
  // fails the test.
  std::vector<json> log() const {
    std::vector<json> records;
    std::ifstream in(dir_ / "log.jsonl");
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    return records;
  }

  zuvo::testing::TempFolder folder_;
  fs::path dir_;
};

TEST_F(Fakes, PiRpcModeActsOutItsScenario) {
  struct Case {
    const char* name;
    json rpc;
    std::string input;
    std::string expected_stdout;
    int expected_code;
  };
  const std::string get_state = "{\"type\":\"get_state\",\"id\":\"r1\"}\n";
  const Case cases[] = {
      {"answers each command with its id", json::object(), get_state,
       "{\"command\":\"get_state\",\"id\":\"r1\",\"success\":true,\"type\":\"response\"}\n", 0},
      {"scripted events before the response",
       {{"commands",
         {{"get_state",
           {{{"line", {{"type", "agent_start"}}}},
            {{"response", {{"success", false}, {"error", "busy"}}}}}}}}},
       get_state,
       "{\"type\":\"agent_start\"}\n"
       "{\"command\":\"get_state\",\"error\":\"busy\",\"id\":\"r1\",\"success\":false,"
       "\"type\":\"response\"}\n",
       0},
      {"broken lines, invalid UTF-8 and a partial last line",
       {{"on_start", {{{"raw", "{not json\n"}}, {{"raw_hex", "ff fe 0a"}}}},
        {"on_eof", {{{"raw", "{\"type\":\"ag"}}}}},
       "",
       "{not json\n\xff\xfe\n{\"type\":\"ag",
       0},
      {"exits by itself after a command",
       {{"exit_after", 1}, {"exit_code", 4}},
       get_state + get_state,
       "{\"command\":\"get_state\",\"id\":\"r1\",\"success\":true,\"type\":\"response\"}\n",
       4},
      {"exit code at the end of input", {{"eof_exit_code", 2}}, "", "", 2},
  };
  for (const auto& c : cases) {
    // All cases share dir_, and each run overwrites the scenario file before the fake starts.
    FakeResult r = run(ZUVO_FAKE_PI, {{"rpc", c.rpc}},
                       {"--mode", "rpc", "--no-session", "--approve"}, c.input);
    EXPECT_EQ(r.stdout_text, c.expected_stdout) << c.name;
    EXPECT_EQ(r.status.code, c.expected_code) << c.name;
  }
}

TEST_F(Fakes, PiLogsEachReceivedCommand) {
  (void)run(ZUVO_FAKE_PI, json::object(), {"--mode", "rpc"},
            "{\"type\":\"abort\",\"id\":\"a\"}\nnot json\n");
  const auto records = log();
  // The four records are one for the start, the parsed abort command, the unparsable line and end
  // of input; the first record is not checked here.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1].at("received"), json({{"type", "abort"}, {"id", "a"}}));
  EXPECT_EQ(records[2].at("received_raw"), "not json");
  EXPECT_EQ(records[3].at("stdin"), "eof");
}

TEST_F(Fakes, PiStreamsAnAnswerShapedLikePisWithTheWholeTextInEveryUpdate) {
  const json rpc = {
      {"commands",
       {{"prompt",
         {{{"response", json::object()}},
          {{"answer_stream", {{"count", 25}, {"delta", "字"}, {"tool_every", 10}}}}}}}}};
  const std::string text =
      talk(ZUVO_FAKE_PI, {{"rpc", rpc}}, {"--mode", "rpc"},
           converse_with("{\"type\":\"prompt\",\"id\":\"p\"}\n", "\"message_end\""));
  const auto lines = json_lines(text);
  // One response, one message_start, 25 updates and one message_end make 28 lines.
  ASSERT_EQ(lines.size(), 1u + 1u + 25u + 1u) << text.substr(0, 500);
  EXPECT_EQ(lines[1].at("type"), "message_start");
  std::string answer;
  for (std::size_t i = 1; i <= 25; ++i) {
    const json& update = lines[1 + i];
    ASSERT_EQ(update.at("type"), "message_update") << i;
    const json& event = update.at("assistantMessageEvent");
    // With tool_every 10, updates 10 and 20 are tool-call deltas, so the answer grows by "字" only
    // 23 times.
    const bool tool = i % 10 == 0;
    EXPECT_EQ(event.at("type"), tool ? "toolcall_delta" : "text_delta") << i;
    if (!tool) answer += "字";
    // Every update repeats the whole message so far in both `partial` and `message`, so each must
    // hold the full text rather than a delta.
    EXPECT_EQ(event.at("partial"), update.at("message")) << i;
    EXPECT_EQ(update.at("message").at("content")[0].at("text"), answer) << i;
    // The tool call first appears at update 10 and stays as a second content item from then on.
    EXPECT_EQ(update.at("message").at("content").size(), i >= 10 ? 2u : 1u) << i;
  }
  EXPECT_EQ(lines.back().at("type"), "message_end");
  EXPECT_EQ(lines.back().at("message").at("content")[0].at("text"), answer);
  bool logged = false;
  // The log must hold a record exactly equal to {"streamed": 25}, not just one containing that
  // key.
  for (const json& record : log()) logged = logged || record == json({{"streamed", 25}});
  EXPECT_TRUE(logged);
}

TEST_F(Fakes, PiStopsStreamingWhenItsInputEnds) {
  const json rpc = {{"commands",
                     {{"prompt",
                       {{{"response", json::object()}},
                        {{"answer_stream", {{"count", 1000000}}}},
                        {{"line", {{"type", "agent_settled"}}}}}}}}};
  // The input ends right after the prompt, long before a million updates could be written.
  FakeResult r = run(ZUVO_FAKE_PI, {{"rpc", rpc}}, {"--mode", "rpc"},
                     "{\"type\":\"prompt\",\"id\":\"p\",\"message\":\"hi\"}\n");
  EXPECT_EQ(r.status.code, 0);
  const auto lines = json_lines(r.stdout_text);
  ASSERT_FALSE(lines.empty());
  // Input ends right after the prompt, so neither message_end nor the agent_settled line after the
  // stream may be written.
  EXPECT_NE(lines.back().at("type"), "message_end");
  EXPECT_NE(lines.back().at("type"), "agent_settled") << "the actions after the stream are skipped";
  const auto records = log();
  ASSERT_GE(records.size(), 2u);
  // The streamed count is logged just before the end-of-input record, which is why the
  // second-to-last record is checked.
  const json& streamed = records[records.size() - 2];
  ASSERT_TRUE(streamed.contains("streamed")) << streamed;
  EXPECT_LT(streamed.at("streamed").get<std::size_t>(), 1000000u);
  EXPECT_EQ(records.back().at("stdin"), "eof");
}

TEST_F(Fakes, PiIgnoresTheSignalsItIsToldTo) {
  const json scenario = {
      {"rpc", {{"on_start", {{{"ignore_signal", 15}}, {{"line", {{"type", "ready"}}}}}}}}};
  EXPECT_EQ(talk(ZUVO_FAKE_PI, scenario, {"--mode", "rpc"}, &ask_after_sigterm),
            "{\"command\":\"get_state\",\"id\":\"s\",\"success\":true,\"type\":\"response\"}\n");
}

TEST_F(Fakes, PiPackageCommandsKeepStateAndPrintTheListGrammar) {
  // Package state lives in dir_, so the installs and removes from separate runs add up within this
  // test.
  const json scenario = {{"packages", {{"state_dir", dir_.string()}}}};
  auto list = [&] { return run(ZUVO_FAKE_PI, scenario, {"list", "--approve"}).stdout_text; };
  EXPECT_EQ(list(), "No packages installed.\n");
  EXPECT_EQ(run(ZUVO_FAKE_PI, scenario, {"install", "npm:a@1.0.0", "--approve"}).status.code, 0);
  EXPECT_EQ(run(ZUVO_FAKE_PI, scenario, {"install", "npm:b@2.0.0", "-l", "--approve"}).status.code,
            0);
  // Installing another version replaces the entry of the same package.
  EXPECT_EQ(run(ZUVO_FAKE_PI, scenario, {"install", "npm:a@1.1.0", "--approve"}).status.code, 0);
  // "-l" puts b under project packages, and the second install of a replaces 1.0.0 with 1.1.0
  // instead of adding a second entry.
  EXPECT_EQ(list(), "User packages:\n  npm:a@1.1.0\nProject packages:\n  npm:b@2.0.0\n");
  EXPECT_EQ(run(ZUVO_FAKE_PI, scenario, {"remove", "npm:b@2.0.0", "-l", "--approve"}).status.code,
            0);
  // Removing a package that was never installed exits with 1.
  EXPECT_EQ(run(ZUVO_FAKE_PI, scenario, {"remove", "npm:zz@1.0.0", "--approve"}).status.code, 1);
  EXPECT_EQ(list(), "User packages:\n  npm:a@1.1.0\n");
  // operator[] on this copy yields null whether the variable is missing or logged as null, so
  // either case passes.
  EXPECT_EQ(log().back()["env"]["PI_SKIP_VERSION_CHECK"], nullptr);
}

TEST_F(Fakes, PiPackageScriptOverridesOutputAndWaitsForItsGate) {
  const fs::path gate = dir_ / "release";
  const json scenario = {
      {"packages",
       {{"list",
         {{"gate", gate.string()}, {"stdout", "User packages:\n  git:x\n"}, {"exit_code", 3}}}}}};
  // The gate file does not exist yet, so the fake holds and the 300 ms deadline is reached first.
  EXPECT_TRUE(run(ZUVO_FAKE_PI, scenario, {"list"}, {}, std::chrono::milliseconds(300)).timed_out)
      << "a closed gate holds the command";
  // Creating the gate file, even empty, releases the next run.
  std::ofstream(gate) << "";
  FakeResult r = run(ZUVO_FAKE_PI, scenario, {"list", "--no-approve"});
  EXPECT_EQ(r.stdout_text, "User packages:\n  git:x\n");
  EXPECT_EQ(r.status.code, 3);
}

TEST_F(Fakes, GitPrintsItsScenarioAndLogsItsEnvironment) {
  FakeResult r = run(ZUVO_FAKE_GIT, {{"stdout", "1 .M N... 100644 100644 100644 a b f.txt\n"}},
                     {"status", "--porcelain=v2"});
  EXPECT_EQ(r.stdout_text, "1 .M N... 100644 100644 100644 a b f.txt\n");
  EXPECT_EQ(r.status.code, 0);
  const json start = log().at(0);
  EXPECT_EQ(start.at("program"), "git");
  EXPECT_EQ(start.at("argv"), json({"status", "--porcelain=v2"}));
  // TempFolder makes its path canonical, so the cwd the fake resolves compares equal to dir_.
  EXPECT_EQ(start.at("cwd"), dir_.string());
}

TEST_F(Fakes, GitActsOutTheFirstRunItsArgumentsMatchAndAnswersItsReadsByDefault) {
  const json scenario = {
      {"runs",
       {{{"args", {"config", "--worktree"}}, {"stdout", "filter.x.clean"}, {"exit_code", 0}},
        {{"args", {"config"}}, {"stdout", "any config"}, {"exit_code", 5}}}},
      {"stdout", "? status\n"}};
  // Both runs match these arguments; the first in the list wins. The extra "-z" between the listed
  // words still matches.
  FakeResult worktree = run(ZUVO_FAKE_GIT, scenario, {"config", "-z", "--worktree"});
  EXPECT_EQ(worktree.stdout_text, "filter.x.clean");
  EXPECT_EQ(worktree.status.code, 0);
  // Only the second run matches "config --local", so its exit code 5 is used.
  EXPECT_EQ(run(ZUVO_FAKE_GIT, scenario, {"config", "--local"}).status.code, 5);

  const json statuses_only = {{"stdout", "? status\n"}};
  // With no runs listed, the defaults apply: config prints nothing and exits 1, ls-files prints
  // nothing and exits 0, and status prints the scenario's stdout.
  FakeResult config = run(ZUVO_FAKE_GIT, statuses_only, {"config", "--local"});
  EXPECT_EQ(config.stdout_text, "");
  EXPECT_EQ(config.status.code, 1) << "no name matched";
  FakeResult listing = run(ZUVO_FAKE_GIT, statuses_only, {"ls-files", "-z"});
  EXPECT_EQ(listing.stdout_text, "");
  EXPECT_EQ(listing.status.code, 0);
  // "ls-files=" is a value of -c, so the fake takes "status" as the command.
  FakeResult status = run(ZUVO_FAKE_GIT, statuses_only, {"-c", "ls-files=", "status"});
  EXPECT_EQ(status.stdout_text, "? status\n");
  EXPECT_EQ(status.status.code, 0);
}

}  // namespace
