// The six Pi commands end to end: through the dispatcher as the page calls
// them, with the fake pi as Pi and a recording channel as the page's channel.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/pi_fixtures.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/desktop_host/pi/output_pump.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"

namespace zuvo::desktop_host::pi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::eventually;
using testing::FakePi;
using testing::GatedChannel;
using testing::PendingReply;
using testing::RecordingChannel;
using testing::run_on_runtime;
using testing::TempFolder;

// Fixed sentences: kNotStarted when no Pi is running, kBusy when one is starting, running or
// stopping, and kExited for a request cut off by Pi's end.
const std::string kNotStarted = "Pi 尚未启动，无法执行此操作。";
const std::string kBusy = "已有 Pi 进程正在启动或运行，请先停止当前进程。";
const std::string kExited = "Pi 已退出，当前操作未能完成。";

// A HostError reply as {code, message, retryable}.
json error_of(const CommandReply& reply) {
  // EXPECT rather than ASSERT, so the test carries on; unparsable text becomes a discarded value
  // that equals no expected error.
  EXPECT_FALSE(reply.ok) << reply.json;
  return json::parse(reply.json, nullptr, false);
}

// Same three-member shape and order as the host's error replies, so whole objects can be compared.
json host_error(std::string_view code, std::string_view message, bool retryable) {
  return {{"code", code}, {"message", message}, {"retryable", retryable}};
}

// Accepts exactly 36 characters of lower-case hex digits and hyphens, with '7' at index 14, the
// version digit in the 8-4-4-4-12 layout.
bool is_request_id(const json& id) {
  if (!id.is_string()) return false;
  const std::string text = id.get<std::string>();
  return text.size() == 36 && text[14] == '7' && std::all_of(text.begin(), text.end(), [](char c) {
           return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The runtime, the harness and a workspace, with the fake pi as Pi.
class PiSession {
 public:
  // workspace_ is built from folder_, which works because folder_ is declared before it. The body
  // then registers a fresh runtime with the harness.
  explicit PiSession(const json& scenario = json::object())
      : fake_(scenario), workspace_(fs::canonical(folder_.path())) {
    runtime_ = harness_.manage(std::make_shared<PiRuntime>());
  }

  CommandHarness& harness() { return harness_; }
  const FakePi& fake() const { return fake_; }
  const fs::path& workspace() const { return workspace_; }
  std::shared_ptr<PiRuntime> runtime() const { return runtime_; }

  // The default request is trusted, with a noSave session and no profile; tests change single
  // members of it.
  json start_request() const {
    return {{"executable", fake_.executable().string()},
            {"workspace", workspace_.string()},
            {"projectTrusted", true},
            {"session", {{"mode", "noSave"}}}};
  }

  // Returns a PendingReply rather than waiting, so two starts can be in flight at once.
  PendingReply send_start(json request, std::shared_ptr<ChannelSink> channel) {
    return harness_.send("pi_start", {{"request", std::move(request)},
                                      {"channel", harness_.channel_argument(std::move(channel))}});
  }

  // Starts Pi on `channel` and gives the epoch; "" (and a test failure) when
  // the start failed.
  std::string start(std::shared_ptr<ChannelSink> channel, json request = nullptr) {
    // A null request means the default one.
    auto reply = send_start(request.is_null() ? start_request() : request, channel).get();
    EXPECT_TRUE(reply.ok) << reply.json;
    if (!reply.ok) return {};
    // Gives "" if the reply lacks processEpoch, which is_request_id then rejects.
    return json::parse(reply.json).value("processEpoch", "");
  }

  CommandReply call(std::string command, json arguments = json::object()) {
    return harness_.call(std::move(command), std::move(arguments));
  }

  CommandReply stop() { return call("pi_stop"); }

  // The lifecycle state is read on the runtime, not on the test thread.
  LifecycleCoordinator lifecycle() const { return run_on_runtime(runtime_->lifecycle()); }

 private:
  // Member order matters: the fake and the temporary folder must exist before workspace_ is
  // computed from the folder.
  FakePi fake_;
  TempFolder folder_;
  fs::path workspace_;
  CommandHarness harness_;
  std::shared_ptr<PiRuntime> runtime_;
};

const json kStopped = {{"stopped", true}};

// ---------------------------------------------------------------------------
// pi_start: how Pi is started.

TEST(PiStart, ArgumentsDirectoryAndEnvironmentReachPi) {
  TempFolder profiles;
  const fs::path profile = fs::canonical(profiles.path());
  fs::create_directory(profile / "real");
  fs::create_directory_symlink(profile / "real", profile / "link");
  struct Case {
    const char* name;
    json changes;
    json argv;
    json agent_dir;
  };
  // Each row's changes are merged into the default request. The rows show that noSave becomes
  // --no-session and a directory session becomes --session-dir with its text unchanged. Trust
  // false or absent gives --no-approve. A profile given through a link reaches Pi as its canonical
  // target in PI_CODING_AGENT_DIR.
  const Case cases[] = {
      {"trusted, no session, no profile",
       json::object(),
       {"--mode", "rpc", "--no-session", "--approve"},
       nullptr},
      {"not trusted",
       {{"projectTrusted", false}},
       {"--mode", "rpc", "--no-session", "--no-approve"},
       nullptr},
      {"trust left out reads as not trusted",
       {{"projectTrusted", nullptr}},
       {"--mode", "rpc", "--no-session", "--no-approve"},
       nullptr},
      {"session directory passed unchanged, even when missing",
       {{"session", {{"mode", "directory"}, {"path", "relative/../sessions"}}}},
       {"--mode", "rpc", "--session-dir", "relative/../sessions", "--approve"},
       nullptr},
      {"profile given through a link: its canonical path",
       {{"profileDir", (profile / "link").string()}},
       {"--mode", "rpc", "--no-session", "--approve"},
       (profile / "real").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PiSession session;
    json request = session.start_request();
    for (const auto& [key, value] : c.changes.items()) {
      // A null value removes the member, so "left out" is tested rather than an explicit null.
      if (value.is_null()) {
        request.erase(key);
      } else {
        request[key] = value;
      }
    }
    // Stops before reading the log, so the launch record is complete.
    session.start(std::make_shared<RecordingChannel>(), request);
    EXPECT_EQ(json::parse(session.stop().json), kStopped);
    auto log = session.fake().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0]["argv"], c.argv);
    EXPECT_EQ(log[0]["cwd"], session.workspace().string());
    // Indexing a missing key yields null, so a null expectation checks that the variable was not
    // set at all.
    EXPECT_EQ(log[0]["env"]["PI_CODING_AGENT_DIR"], c.agent_dir);
  }
}

TEST(PiStart, PiThatCannotBeFoundIsPiNotFoundAndLeavesTheLifecycleIdle) {
  PiSession session;
  TempFolder empty_bin;
  const json not_found =
      host_error("PI_NOT_FOUND", "未找到可执行的 Pi，请安装 Pi 或提供有效路径。", false);
  json request = session.start_request();
  // A path inside an empty folder, so no file exists there.
  request["executable"] = (empty_bin.path() / "pi").string();
  auto channel = std::make_shared<RecordingChannel>();
  EXPECT_EQ(error_of(session.send_start(request, channel).get()), not_found);
  // A failed start must leave no half-claimed state behind.
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::idle());

  {
    // With no executable given, the search uses PATH, here only the empty folder, so it also fails
    // as PI_NOT_FOUND.
    testing::ScopedEnv path("PATH", empty_bin.path().string());
    request["executable"] = nullptr;
    EXPECT_EQ(error_of(session.send_start(request, channel).get()), not_found);
  }
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::idle());

  // A workspace that is not a directory is the configuration's fault.
  request = session.start_request();
  // A missing workspace is INTERNAL_ERROR and not retryable, unlike a missing Pi.
  request["workspace"] = (empty_bin.path() / "missing").string();
  EXPECT_EQ(
      error_of(session.send_start(request, channel).get()),
      host_error("INTERNAL_ERROR", "工作区、配置目录或会话目录无效，请检查启动配置。", false));
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::idle());

  // Three failed claims later, the next start gets the next generation.
  session.start(channel);
  // The three failed starts each used up a generation (1 to 3), so the first successful start runs
  // as generation 4.
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::running(4));
  EXPECT_EQ(json::parse(session.stop().json), kStopped);
}

TEST(PiStart, TwoStartsAtOnceGiveOneProcess) {
  PiSession session;
  auto first = session.send_start(session.start_request(), std::make_shared<RecordingChannel>());
  auto second = session.send_start(session.start_request(), std::make_shared<RecordingChannel>());
  // Either start may win, so only the count of successes is checked.
  const CommandReply replies[] = {first.get(), second.get()};
  const int started = static_cast<int>(replies[0].ok) + static_cast<int>(replies[1].ok);
  EXPECT_EQ(started, 1);
  for (const auto& reply : replies) {
    if (!reply.ok) {
      // The loser is refused as busy, never queued behind the winner.
      EXPECT_EQ(error_of(reply), host_error("PI_PROTOCOL_FAILED", kBusy, false));
    }
  }
  // The busy start never claimed a generation, so the winner holds generation 1, unlike the failed
  // starts above.
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::running(1));
  EXPECT_EQ(json::parse(session.stop().json), kStopped);
  const auto log = session.fake().log();
  // Only launch records carry "argv"; exactly one means Pi was spawned once.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const json& r) { return r.contains("argv"); }),
            1);
}

// ---------------------------------------------------------------------------
// What Pi receives.

// The line with its request id replaced by "<id>", after checking the id is a
// fresh version-7 UUID in its lower-case form.
std::string masked(const json& record) {
  // Uses the line exactly as Pi received it, so spacing and member order are checked too.
  std::string line = record.value("raw", "");
  const json& id = record.at("received").at("id");
  EXPECT_TRUE(is_request_id(id)) << line;
  // If the id is not text, nothing is replaced and the line comparison fails visibly.
  const std::string text = id.is_string() ? id.get<std::string>() : "";
  const auto at = line.find(text);
  if (!text.empty() && at != std::string::npos) line.replace(at, text.size(), "<id>");
  return line;
}

TEST(PiCommand, EachRequestReachesPiAsItsExactLine) {
  TempFolder sessions;
  const fs::path root = fs::canonical(sessions.path());
  std::ofstream(root / "a.jsonl") << "{}\n";
  fs::create_symlink(root / "a.jsonl", root / "link-to-a");
  // The canonical target path that both link and ".." forms must resolve to.
  const std::string a = (root / "a.jsonl").string();

  struct Case {
    std::string command;
    json request;  // null: no "request" member
    std::string line;
  };
  // The rows show the translation. snake_case members become camelCase (model_id to modelId,
  // session_path to sessionPath). clone_session is sent as "clone". A null since is left out.
  // Paths reach Pi canonical, through the link or "x/..". Prompt text keeps all its spaces and
  // U+3000. Identifiers and the session name are trimmed of spaces, tabs, newlines and U+3000, but
  // inner spaces stay.
  const std::vector<Case> cases = {
      {"pi_prompt",
       {{"message", "  hello\nworld \u3000"}},
       R"({"type":"prompt","id":"<id>","message":"  hello\nworld )"
       "\u3000"
       R"("})"},
      {"pi_abort", nullptr, R"({"type":"abort","id":"<id>"})"},
      {"pi_command", {{"type", "get_state"}}, R"({"type":"get_state","id":"<id>"})"},
      {"pi_command", {{"type", "get_messages"}}, R"({"type":"get_messages","id":"<id>"})"},
      {"pi_command", {{"type", "new_session"}}, R"({"type":"new_session","id":"<id>"})"},
      {"pi_command",
       {{"type", "new_session"}, {"parent_session", (root / "link-to-a").string()}},
       R"({"type":"new_session","id":"<id>","parentSession":")" + a + R"("})"},
      {"pi_command",
       {{"type", "get_available_models"}},
       R"({"type":"get_available_models","id":"<id>"})"},
      {"pi_command",
       {{"type", "set_model"}, {"provider", " anthropic "}, {"model_id", "\tm-1\n"}},
       R"({"type":"set_model","id":"<id>","provider":"anthropic","modelId":"m-1"})"},
      {"pi_command",
       {{"type", "get_available_thinking_levels"}},
       R"({"type":"get_available_thinking_levels","id":"<id>"})"},
      {"pi_command",
       {{"type", "set_thinking_level"}, {"level", "xhigh"}},
       R"({"type":"set_thinking_level","id":"<id>","level":"xhigh"})"},
      {"pi_command",
       {{"type", "set_steering_mode"}, {"mode", "one-at-a-time"}},
       R"({"type":"set_steering_mode","id":"<id>","mode":"one-at-a-time"})"},
      {"pi_command",
       {{"type", "set_follow_up_mode"}, {"mode", "all"}},
       R"({"type":"set_follow_up_mode","id":"<id>","mode":"all"})"},
      {"pi_command",
       {{"type", "get_session_stats"}},
       R"({"type":"get_session_stats","id":"<id>"})"},
      {"pi_command",
       {{"type", "switch_session"}, {"session_path", (root / "x" / ".." / "a.jsonl").string()}},
       R"({"type":"switch_session","id":"<id>","sessionPath":")" + a + R"("})"},
      {"pi_command",
       {{"type", "fork"}, {"entry_id", " e1 "}},
       R"({"type":"fork","id":"<id>","entryId":"e1"})"},
      {"pi_command", {{"type", "clone_session"}}, R"({"type":"clone","id":"<id>"})"},
      {"pi_command",
       {{"type", "get_fork_messages"}},
       R"({"type":"get_fork_messages","id":"<id>"})"},
      {"pi_command",
       {{"type", "get_entries"}, {"since", nullptr}},
       R"({"type":"get_entries","id":"<id>"})"},
      {"pi_command",
       {{"type", "get_entries"}, {"since", " c9 "}},
       R"({"type":"get_entries","id":"<id>","since":"c9"})"},
      {"pi_command", {{"type", "get_tree"}}, R"({"type":"get_tree","id":"<id>"})"},
      {"pi_command",
       {{"type", "get_last_assistant_text"}},
       R"({"type":"get_last_assistant_text","id":"<id>"})"},
      {"pi_command",
       {{"type", "set_session_name"}, {"name", "\u3000会话 一\u3000"}},
       R"({"type":"set_session_name","id":"<id>","name":"会话 一"})"},
  };
  // Created only now but before any call, because resolving "x/../a.jsonl" needs x to exist.
  fs::create_directory(root / "x");
  // Pi answers every command with data naming it, so the reply shows that the
  // response came back to the right caller.
  PiSession session(
      json::parse(R"({"rpc":{"commands":{"*":[{"response":{"data":{"echo":true},"z":null}}]}}})"));
  session.start(std::make_shared<RecordingChannel>());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line);
    json arguments = json::object();
    // pi_abort has no request member at all.
    if (!c.request.is_null()) arguments["request"] = c.request;
    auto reply = session.call(c.command, arguments);
    ASSERT_TRUE(reply.ok) << reply.json;
    auto received = session.fake().received_records();
    // One more record per call shows that each call sent exactly one line.
    ASSERT_EQ(received.size(), i + 1);
    EXPECT_EQ(masked(received[i]), c.line);
    // Pi's response, written again with its named members first.
    const json& sent = received[i]["received"];
    // The extra "z":null from Pi's response is kept as written.
    EXPECT_EQ(reply.json, R"({"type":"response","id":")" + sent.at("id").get<std::string>() +
                              R"(","command":")" + sent.at("type").get<std::string>() +
                              R"(","success":true,"data":{"echo":true},"z":null})");
  }
  EXPECT_EQ(json::parse(session.stop().json), kStopped);
}

TEST(PiCommand, BadArgumentsAreRefusedBeforeTheLifecycleIsAsked) {
  TempFolder sessions;
  const fs::path root = fs::canonical(sessions.path());
  // An upper-case extension and a directory named like a session file, both to be refused as the
  // wrong kind of file.
  std::ofstream(root / "X.JSONL") << "{}\n";
  fs::create_directory(root / "d.jsonl");
  // 200 characters of "名" are 600 UTF-8 bytes, yet the row below accepts them, so the 200 limit
  // counts characters, not bytes.
  const std::string name_201(201, 'n');
  std::string chinese_200;
  for (int i = 0; i < 200; ++i) chinese_200 += "名";
  const std::string wrong_file = "只能选择已存在的官方 Pi JSONL 会话文件。";
  struct Case {
    std::string command;
    json request;
    json error;  // null: passes the checks and meets the idle lifecycle
  };
  // Empty text and text of only whitespace, U+3000 included, are refused, while " x " passes. 200
  // characters pass and 201 fail. The extension check is case-sensitive. A missing file and a file
  // of the wrong kind get different sentences.
  const std::vector<Case> cases = {
      {"pi_prompt", {{"message", ""}}, host_error("INTERNAL_ERROR", "消息不能为空。", false)},
      {"pi_prompt",
       {{"message", " \t\n\u3000"}},
       host_error("INTERNAL_ERROR", "消息不能为空。", false)},
      {"pi_prompt", {{"message", " x "}}, nullptr},
      {"pi_command",
       {{"type", "set_model"}, {"provider", " "}, {"model_id", ""}},
       host_error("INTERNAL_ERROR", "模型提供方不能为空且不能超过 200 个字符。", false)},
      {"pi_command",
       {{"type", "set_model"}, {"provider", "p"}, {"model_id", name_201}},
       host_error("INTERNAL_ERROR", "模型标识不能为空且不能超过 200 个字符。", false)},
      {"pi_command",
       {{"type", "fork"}, {"entry_id", "\u3000"}},
       host_error("INTERNAL_ERROR", "分支条目标识不能为空且不能超过 200 个字符。", false)},
      {"pi_command",
       {{"type", "get_entries"}, {"since", ""}},
       host_error("INTERNAL_ERROR", "会话游标不能为空且不能超过 200 个字符。", false)},
      {"pi_command",
       {{"type", "set_session_name"}, {"name", name_201}},
       host_error("INTERNAL_ERROR", "会话名称不能为空且不能超过 200 个字符。", false)},
      {"pi_command", {{"type", "set_session_name"}, {"name", std::string(200, 'n')}}, nullptr},
      {"pi_command", {{"type", "set_session_name"}, {"name", chinese_200}}, nullptr},
      {"pi_command",
       {{"type", "switch_session"}, {"session_path", (root / "gone.jsonl").string()}},
       host_error("INTERNAL_ERROR", "会话文件不存在或无法读取。", false)},
      {"pi_command",
       {{"type", "switch_session"}, {"session_path", (root / "X.JSONL").string()}},
       host_error("INTERNAL_ERROR", wrong_file, false)},
      {"pi_command",
       {{"type", "new_session"}, {"parent_session", (root / "d.jsonl").string()}},
       host_error("INTERNAL_ERROR", wrong_file, false)},
      {"pi_command", {{"type", "get_state"}}, nullptr},
      {"pi_abort", nullptr, nullptr},
      {"pi_stop", nullptr, nullptr},
  };
  PiSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.request.dump());
    json arguments = json::object();
    if (!c.request.is_null()) arguments["request"] = c.request;
    // A request that passes its checks meets the idle lifecycle and is refused as not started;
    // this proves the checks run first.
    const json expected =
        c.error.is_null() ? host_error("PI_PROTOCOL_FAILED", kNotStarted, false) : c.error;
    EXPECT_EQ(error_of(session.call(c.command, arguments)), expected);
  }
  // Records that do not read are the shell's refusals, before any body runs.
  for (const json& request :
       {json{{"type", "clone"}}, json{{"type", "get_state"}, {"verbose", true}},
        json{{"type", "set_thinking_level"}, {"level", "High"}}}) {
    EXPECT_TRUE(testing::IsShellError(session.call("pi_command", {{"request", request}})));
  }
  EXPECT_TRUE(testing::IsShellError(
      session.call("pi_prompt", {{"request", {{"message", "hi"}, {"images", json::array()}}}})));
  EXPECT_TRUE(testing::IsShellError(session.call("pi_command", json::object())));
  // None of the calls above may have started anything.
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::idle());
}

// ---------------------------------------------------------------------------
// The output channel and the stop.

// The message with its epoch checked and replaced by "<epoch>".
std::string without_epoch(const std::string& message, const std::string& epoch) {
  std::string text = message;
  const std::string member = R"({"epoch":")" + epoch + R"(")";
  // rfind with position 0 is a starts-with test: the epoch must be the first member.
  EXPECT_EQ(text.rfind(member, 0), 0u) << text;
  if (text.rfind(member, 0) == 0) text.replace(0, member.size(), R"({"epoch":"<epoch>")");
  return text;
}

TEST(PiOutput, EveryKindOfLineReachesThePageInOrderAndProcessExitedComesLast) {
  // One line of each kind. Members are re-sorted (alpha's b,a come out a,b). An unknown type
  // becomes unknown_event. The response's null id and data are dropped, while its "a":null is
  // kept. A JSON array becomes a non-terminal protocol_error. The stderr line is never forwarded.
  PiSession session(json::parse(R"({"rpc":{"on_start":[
      {"raw":"{\"type\":\"agent_start\",\"zeta\":1,\"alpha\":{\"b\":2,\"a\":1}}\n"},
      {"raw":"{\"type\":\"agent_started\"}\n"},
      {"raw":"{\"type\":\"extension_ui_request\",\"id\":\"u1\",\"method\":\"frobnicate\",\"x\":[1]}\n"},
      {"raw":"{\"type\":\"response\",\"command\":\"abort\",\"success\":false,\"id\":null,\"data\":null,\"error\":\"busy\",\"b\":1,\"a\":null}\n"},
      {"raw":"[1,2]\n"},
      {"stderr":"Authorization: Bearer x\n"}
    ]}})"));
  auto channel = std::make_shared<RecordingChannel>();
  const std::string epoch = session.start(channel);
  ASSERT_TRUE(is_request_id(epoch));
  // Five lines from Pi are on their way; the stop follows them.
  channel->wait_for(5);
  const CommandReply stopped = session.stop();
  // By the time pi_stop answers, process_exited has been sent.
  const auto messages = channel->messages();
  EXPECT_EQ(json::parse(stopped.json), kStopped);
  // Sequences run 1 to 6 with no gap, and the shutdown's exit report says stderr was available.
  const std::vector<std::string> expected = {
      R"({"epoch":"<epoch>","sequence":1,"output":{"type":"event","data":{"type":"agent_start","alpha":{"a":1,"b":2},"zeta":1}}})",
      R"({"epoch":"<epoch>","sequence":2,"output":{"type":"unknown_event","data":{"type":"agent_started"}}})",
      R"({"epoch":"<epoch>","sequence":3,"output":{"type":"extension_ui_request","data":{"type":"extension_ui_request","id":"u1","method":"frobnicate","x":[1]}}})",
      R"({"epoch":"<epoch>","sequence":4,"output":{"type":"response","data":{"type":"response","command":"abort","success":false,"error":"busy","a":null,"b":1}}})",
      R"({"epoch":"<epoch>","sequence":5,"output":{"type":"protocol_error","data":{"diagnostic":"frame JSON must be an object","terminal":false}}})",
      R"({"epoch":"<epoch>","sequence":6,"output":{"type":"process_exited","data":{"reason":{"kind":"shutdown","code":0},"stderr":{"available":true,"truncated":false}}}})",
  };
  ASSERT_EQ(messages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(without_epoch(messages[i], epoch), expected[i]);
  }
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::idle());
}

TEST(PiOutput, PiEndingByItselfEndsTheStreamAndTheLifecycle) {
  struct Case {
    const char* name;
    json on_get_state;  // what Pi does when it receives get_state
    std::string reason;
  };
  const Case cases[] = {
      {"killed by a signal: exited with a null code", json::parse(R"([{"signal":9}])"),
       R"({"kind":"exited","code":null,"success":false})"},
      {"exits with code 3", json::parse(R"([{"exit":3}])"),
       R"({"kind":"exited","code":3,"success":false})"},
      {"ends inside a line", json::parse(R"([{"raw":"{\"a"},{"exit":0}])"),
       R"({"kind":"protocolFailed","diagnostic":"stdout ended with 3 unterminated frame bytes"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PiSession session(json{{"rpc", {{"commands", {{"get_state", c.on_get_state}}}}}});
    auto channel = std::make_shared<RecordingChannel>();
    const std::string epoch = session.start(channel);
    // Pi ends instead of answering, so the command fails.
    auto reply = session.call("pi_command", {{"request", {{"type", "get_state"}}}});
    EXPECT_FALSE(reply.ok);
    // process_exited is the only message, at sequence 1; Pi wrote no stderr, so it reads as
    // unavailable.
    auto messages = channel->wait_for(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(
        without_epoch(messages[0], epoch),
        R"({"epoch":"<epoch>","sequence":1,"output":{"type":"process_exited","data":{"reason":)" +
            c.reason + R"(,"stderr":{"available":false,"truncated":false}}}})");
    // The lifecycle returns to idle asynchronously after Pi's end, so it is polled.
    ASSERT_TRUE(eventually([&] { return session.lifecycle() == LifecycleCoordinator::idle(); }));
    // Once Pi has ended by itself, there is nothing left for pi_stop to stop.
    EXPECT_EQ(error_of(session.stop()), host_error("PI_PROTOCOL_FAILED", kNotStarted, false));
  }
}

TEST(PiOutput, AChannelThatFailsStopsPiWithoutPiStop) {
  PiSession session(json::parse(R"({"rpc":{"on_start":[{"line":{"type":"agent_start"}}]}})"));
  auto channel = std::make_shared<RecordingChannel>();
  // Closed before the start, so the first message sent fails.
  channel->close();  // the page went away before Pi's first line
  const std::string epoch = session.start(channel);
  EXPECT_TRUE(is_request_id(epoch));
  ASSERT_TRUE(eventually([&] { return session.lifecycle() == LifecycleCoordinator::idle(); }));
  const auto log = session.fake().log();
  // Pi was asked to stop by the end of its input, not killed.
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const json& r) { return r.value("stdin", "") == "eof"; }));
  // The closed channel received nothing.
  EXPECT_TRUE(channel->messages().empty());
  // The runtime takes the next start.
  session.start(std::make_shared<RecordingChannel>());
  // The second start runs as generation 2.
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::running(2));
  EXPECT_EQ(json::parse(session.stop().json), kStopped);
}

TEST(PiStop, ManyQueuedItemsAndAHeldChannelStillStopInOrder) {
  // 1,000 lines are more than the output queue (256), the reader queue (256)
  // and the reader hold together: the supervisor is blocked on a full queue
  // when the stop comes, and can only answer it if the pump keeps taking items.
  constexpr int kLines = 1000;
  PiSession session(json::parse(
      R"({"rpc":{"on_start":[{"repeat":{"stream":"stdout","text":"{\"type\":\"agent_start\"}\n","count":1000}}]}})"));
  // Blocks delivery of the message with sequence 1, so everything behind it piles up in the
  // queues.
  auto channel = std::make_shared<GatedChannel>([](const std::string& message) {
    return message.find(R"("sequence":1,)") != std::string::npos;
  });
  session.start(channel);
  ASSERT_TRUE(channel->wait_until_holding());
  auto stop = session.harness().send("pi_stop");
  // The stop is seen in progress while the channel is still held.
  ASSERT_TRUE(eventually([&] { return session.lifecycle() == LifecycleCoordinator::stopping(1); }));
  channel->release();
  EXPECT_EQ(json::parse(stop.get().json), kStopped);
  const auto messages = channel->messages();
  // 1000 lines plus process_exited: nothing is dropped while the queues are full.
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kLines + 1));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const json message = json::parse(messages[i]);
    // Sequences are consecutive from 1, so order survives the backlog.
    ASSERT_EQ(message.at("sequence"), i + 1);
  }
  EXPECT_EQ(json::parse(messages.back())["output"]["data"]["reason"],
            json({{"kind", "shutdown"}, {"code", 0}}));
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::idle());
}

TEST(PiStop, APromptStillWaitingFailsAsPiExited) {
  // An empty response list means Pi never answers a prompt.
  PiSession session(json::parse(R"({"rpc":{"commands":{"prompt":[]}}})"));
  session.start(std::make_shared<RecordingChannel>());
  auto prompt = session.harness().send("pi_prompt", {{"request", {{"message", "hi"}}}});
  // Waits until Pi has the prompt, so the stop strikes while it is pending.
  ASSERT_TRUE(eventually([&] { return session.fake().received().size() == 1; }));
  EXPECT_EQ(json::parse(session.stop().json), kStopped);
  // Unlike the other refusals, this one is retryable.
  EXPECT_EQ(error_of(prompt.get()), host_error("PI_PROCESS_EXITED", kExited, true));
}

TEST(PiStop, StopMeetingPisOwnEndAnswersStoppedAndLeavesIdle) {
  // Pi exits by itself; its process_exited item is held in the channel while
  // pi_stop takes the process, so the pump ends without taking the stop.
  PiSession session(json::parse(R"({"rpc":{"commands":{"get_state":[{"exit":0}]}}})"));
  auto channel = std::make_shared<GatedChannel>([](const std::string& message) {
    return message.find("process_exited") != std::string::npos;
  });
  session.start(channel);
  // get_state makes Pi exit with code 0 instead of answering.
  EXPECT_FALSE(session.call("pi_command", {{"request", {{"type", "get_state"}}}}).ok);
  ASSERT_TRUE(channel->wait_until_holding());
  auto stop = session.harness().send("pi_stop");
  ASSERT_TRUE(eventually([&] { return session.lifecycle() == LifecycleCoordinator::stopping(1); }));
  // A second stop during stopping is refused as busy; it does not wait for the first.
  EXPECT_EQ(error_of(session.stop()), host_error("PI_PROTOCOL_FAILED", kBusy, false));
  channel->release();
  EXPECT_EQ(json::parse(stop.get().json), kStopped);
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::idle());
  // Once idle, a further stop is refused as not started.
  EXPECT_EQ(error_of(session.stop()), host_error("PI_PROTOCOL_FAILED", kNotStarted, false));
}

// Which way the shutdown that a stop runs may end, and what pi_stop answers for it. The adapter
// answers Closed only in the moment between Pi's own end and the end of its stream, too short for
// an end-to-end test to reach surely.
TEST(PiStop, AShutdownThatFindsPiEndedAnswersStopped) {
  using pi_adapter::AdapterError;
  using Shutdown = core::Result<void, AdapterError>;
  // The one error both failing rows expect, retryable.
  const HostError internal =
      HostError::make(HostErrorCode::InternalError, "与 Pi 通信时发生内部错误，请稍后重试。", true);
  // Each row pairs a joined shutdown result with the pi_stop error it must give. Closed counts as
  // stopped. A failed supervisor join and a cancelled shutdown task both map to the internal
  // error.
  const struct {
    const char* name;
    runtime::JoinResult<Shutdown> joined;
    std::optional<HostError> error;  // none: stopped
  } cases[] = {
      {"ended on the request", Shutdown{}, std::nullopt},
      {"had already ended by itself", Shutdown{core::err(AdapterError::Closed{})}, std::nullopt},
      {"its supervisor failed", Shutdown{core::err(AdapterError::Join{"boom"})}, internal},
      {"the shutdown task itself failed",
       core::err(runtime::JoinError{runtime::JoinErrorKind::Cancelled, {}}), internal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls stop_outcome directly, with no process involved.
    const StopResult outcome = stop_outcome(c.joined);
    ASSERT_EQ(outcome.ok(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(outcome.error(), *c.error);
    }
  }
}

TEST(PiSnapshot, PiStatusFollowsARealStartAndStop) {
  TempFolder gate;
  const fs::path release = gate.path() / "release";
  // Pi lingers after its input ends until the test lets it go, so the
  // stopping phase can be looked at.
  PiSession session(json{{"rpc", {{"on_eof", {{{"wait_file", release.string()}}}}}}});
  // Both commands must report the same status; the lambda gives the piStatus text.
  auto status = [&] {
    auto bootstrap = json::parse(session.call("app_bootstrap").json);
    auto probe = json::parse(session.call("diagnostics_probe").json);
    EXPECT_EQ(bootstrap, probe);
    return bootstrap["piStatus"].get<std::string>();
  };
  EXPECT_EQ(status(), "notConnected");
  session.start(std::make_shared<RecordingChannel>());
  EXPECT_EQ(status(), "connected");
  auto stop = session.harness().send("pi_stop");
  // The stop has reached Pi once the fake logs the end of its input.
  ASSERT_TRUE(eventually([&] {
    const auto log = session.fake().log();
    return std::any_of(log.begin(), log.end(),
                       [](const json& r) { return r.value("stdin", "") == "eof"; });
  }));
  EXPECT_EQ(session.lifecycle(), LifecycleCoordinator::stopping(1));
  // Pi still reads as connected while stopping; only idle reads as notConnected.
  EXPECT_EQ(status(), "connected");
  // Creating the file lets the fake exit and the stop finish.
  std::ofstream(release) << "go";
  EXPECT_EQ(json::parse(stop.get().json), kStopped);
  EXPECT_EQ(status(), "notConnected");
}

TEST(PiProbe, AnswersTheCanonicalExecutableAndItsVersion) {
  // The version output is padded with spaces and a newline; the reply must carry it trimmed.
  PiSession session(json{{"version", {{"stdout", " pi 9.9.9 \n"}}}});
  auto reply =
      session.call("pi_probe", {{"request", {{"executable", session.fake().executable()}}}});
  ASSERT_TRUE(reply.ok) << reply.json;
  // The executable is answered as its canonical path.
  EXPECT_EQ(json::parse(reply.json),
            json({{"executable", fs::canonical(session.fake().executable()).string()},
                  {"version", "pi 9.9.9"}}));
  TempFolder empty;
  EXPECT_EQ(error_of(session.call("pi_probe",
                                  {{"request", {{"executable", (empty.path() / "pi").string()}}}})),
            host_error("PI_NOT_FOUND", "未找到可执行的 Pi，请安装 Pi 或提供有效路径。", false));
}

}  // namespace
}  // namespace zuvo::desktop_host::pi
