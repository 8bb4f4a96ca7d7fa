// The dispatch rules on a small table of test commands: argument extraction,
// shell errors versus HostError replies, threads, and exactly one reply.

#include "zuvo/desktop_host/command.hpp"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_harness.hpp"

namespace zuvo::desktop_host {
namespace {

using testing::CommandHarness;
using testing::IsShellError;
using testing::RecordingChannel;

// State registered with the harness. runs counts entries into a body and last_thread records the
// thread of the last one, so tests can check both whether the body ran and its mode. kStateName is
// the name the missing-state error reports.
struct Probe {
  static constexpr std::string_view kStateName = "Probe";
  std::atomic<int> runs{0};
  std::atomic<std::thread::id> last_thread{};
};

struct EchoRequest {
  std::string text;
};

// Requires an object with exactly the string member text. Each RecordError from opening,
// refuse_unknown or text is passed back unchanged, and the dispatcher answers it as a shell error.
core::Result<EchoRequest, core::RecordError> read_echo_request(const nlohmann::json& value) {
  auto reader = core::RecordReader::open(value);
  if (!reader.ok()) return core::err(std::move(reader).error());
  if (auto known = reader->refuse_unknown({"text"}); !known.ok()) {
    return core::err(std::move(known).error());
  }
  auto text = reader->text("text");
  if (!text.ok()) return core::err(std::move(text).error());
  return EchoRequest{std::move(text).value()};
}

using EchoInput = CommandInput<Probe, EchoRequest>;

// A plain return type, so the table marks this body MainThread. The state is updated before any
// branch, so runs above 0 means the body was entered. "fail" returns a HostError, "throw" raises,
// and anything else is echoed.
CommandResult<nlohmann::json> echo_now(EchoInput input) {
  input.state->runs++;
  input.state->last_thread = std::this_thread::get_id();
  if (input.request.text == "fail") {
    return core::err(HostError::make(HostErrorCode::PiNotFound, "未找到 Pi。", false));
  }
  if (input.request.text == "throw") throw std::runtime_error("body failed");
  // Echoes bytes as given, so a request can make the result unwritable.
  return nlohmann::json{{"text", input.request.text}};
}

// The same body wrapped in a coroutine, which makes its row a Task command.
boost::asio::awaitable<CommandResult<nlohmann::json>> echo_task(EchoInput input) {
  co_return echo_now(std::move(input));
}

// Builds the message by concatenating the text into a JSON frame, sends it on the channel and
// returns whether send succeeded.
boost::asio::awaitable<CommandResult<nlohmann::json>> stream_task(EchoInput input) {
  input.state->runs++;
  const bool sent = input.channel->send(R"({"text":")" + input.request.text + R"("})");
  co_return nlohmann::json{{"sent", sent}};
}

// Takes neither state nor request, so its row has no state and takes_request is false.
boost::asio::awaitable<CommandResult<nlohmann::json>> stateless_task(
    CommandInput<NoState, NoRequest>) {
  co_return nlohmann::json::array();
}

// Built once. The order fixes the indexes that RowsTakeTheirModeFromTheBody reads.
const std::vector<Command>& test_table() {
  static const std::vector<Command> table = {
      make_command<Probe, EchoRequest>("echo_now", &echo_now, {.read_request = &read_echo_request}),
      make_command<Probe, EchoRequest>("echo_task", &echo_task,
                                       {.read_request = &read_echo_request}),
      make_command<Probe, EchoRequest>("stream_task", &stream_task,
                                       {.read_request = &read_echo_request, .takes_channel = true}),
      make_command<NoState>("stateless_task", &stateless_task),
  };
  return table;
}

class CommandTest : public ::testing::Test {
 protected:
  CommandHarness harness{test_table()};
  // Registering the Probe lets commands that name it find their state. CommandStateTest builds its
  // own harness without one.
  std::shared_ptr<Probe> probe = harness.manage(std::make_shared<Probe>());
};

TEST_F(CommandTest, RowsTakeTheirModeFromTheBody) {
  const auto& table = test_table();
  EXPECT_EQ(table[0].row().mode, CommandMode::MainThread);
  EXPECT_EQ(table[1].row().mode, CommandMode::Task);
  EXPECT_EQ(table[2].row().state_name, "Probe");
  EXPECT_TRUE(table[2].row().takes_channel);
  EXPECT_FALSE(table[3].row().state.has_value());
  EXPECT_FALSE(table[3].row().takes_request);
}

TEST_F(CommandTest, MainThreadCommandAnswersOnTheCallingThreadBeforeReturning) {
  auto pending = harness.send("echo_now", {{"request", {{"text", "你好"}}}});
  // ready() is true straight after send returns, which shows the main-thread command answered
  // synchronously.
  ASSERT_TRUE(pending.ready());
  EXPECT_EQ(probe->last_thread.load(), std::this_thread::get_id());
  auto reply = pending.get();
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, R"({"text":"你好"})");
}

TEST_F(CommandTest, TaskCommandRunsOffTheCallingThread) {
  auto reply = harness.call("echo_task", {{"request", {{"text", "x"}}}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, R"({"text":"x"})");
  // The task body recorded a thread other than the test's.
  EXPECT_NE(probe->last_thread.load(), std::this_thread::get_id());
}

TEST_F(CommandTest, BadArgumentsAreShellErrorsAndTheBodyDoesNotRun) {
  struct Case {
    const char* name;
    nlohmann::json arguments;
  };
  const Case cases[] = {
      {"request missing", nlohmann::json::object()},
      {"arguments not an object", nlohmann::json::array()},
      {"request not an object", {{"request", "text"}}},
      {"request null", {{"request", nullptr}}},
      {"required member missing", {{"request", nlohmann::json::object()}}},
      {"member of the wrong type", {{"request", {{"text", 5}}}}},
      {"member the record does not define", {{"request", {{"text", "x"}, {"extra", 1}}}}},
  };
  // Every case runs against both modes, and each must produce exactly one reply.
  for (const char* command : {"echo_now", "echo_task"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      auto pending = harness.send(command, c.arguments);
      EXPECT_TRUE(IsShellError(pending.get()));
      EXPECT_EQ(pending.final_reply_count(), 1);
    }
  }
  // Seven cases on two commands are 14 calls, and none reaches the body because argument reading
  // fails first.
  EXPECT_EQ(probe->runs.load(), 0);
}

TEST_F(CommandTest, ShellErrorNamesTheCommandAndTheArgument) {
  auto reply = harness.call("echo_now", {{"request", {{"text", "x"}, {"extra", 1}}}});
  auto text = nlohmann::json::parse(reply.json).get<std::string>();
  EXPECT_NE(text.find("echo_now"), std::string::npos) << text;
  EXPECT_NE(text.find("request"), std::string::npos) << text;
  EXPECT_NE(text.find("extra"), std::string::npos) << text;
}

TEST_F(CommandTest, ChannelMustBePresentAndBeAChannel) {
  const nlohmann::json request = {{"text", "x"}};
  // Three bad channel arguments are each refused: an absent channel, a channel-shaped object that
  // did not come from channel_argument, and a bare number.
  EXPECT_TRUE(IsShellError(harness.call("stream_task", {{"request", request}})));
  EXPECT_TRUE(IsShellError(
      harness.call("stream_task", {{"request", request}, {"channel", {{"__zuvoChannel", 99}}}})));
  EXPECT_TRUE(IsShellError(harness.call("stream_task", {{"request", request}, {"channel", 0}})));
  EXPECT_EQ(probe->runs.load(), 0);

  // A channel from channel_argument reaches the body, which sends exactly one message.
  auto channel = std::make_shared<RecordingChannel>();
  auto reply = harness.call("stream_task",
                            {{"request", request}, {"channel", harness.channel_argument(channel)}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, R"({"sent":true})");
  EXPECT_EQ(channel->messages(), std::vector<std::string>{R"({"text":"x"})"});
}

TEST(CommandStateTest, MissingStateIsAShellErrorAndTheBodyDoesNotRun) {
  CommandHarness harness(test_table());
  for (const char* command : {"echo_now", "echo_task"}) {
    SCOPED_TRACE(command);
    auto reply = harness.call(command, {{"request", {{"text", "x"}}}});
    ASSERT_TRUE(IsShellError(reply));
    EXPECT_NE(reply.json.find("Probe"), std::string::npos) << reply.json;
    // The state is looked up before the arguments are read.
    auto without_request = harness.call(command);
    ASSERT_TRUE(IsShellError(without_request));
    EXPECT_NE(without_request.json.find("Probe"), std::string::npos) << without_request.json;
  }
  // A command that names no state runs with an empty registry.
  EXPECT_TRUE(harness.call("stateless_task").ok);
}

TEST_F(CommandTest, BodyFailureIsAHostErrorObjectWithOrderedMembers) {
  for (const char* command : {"echo_now", "echo_task"}) {
    SCOPED_TRACE(command);
    // The HostError becomes the reply with ok false and members code, message and retryable, in
    // that order.
    auto reply = harness.call(command, {{"request", {{"text", "fail"}}}});
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"({"code":"PI_NOT_FOUND","message":"未找到 Pi。","retryable":false})");
  }
}

TEST_F(CommandTest, BodyThatThrowsGetsExactlyOneInternalErrorReply) {
  for (const char* command : {"echo_now", "echo_task"}) {
    SCOPED_TRACE(command);
    // The exception is caught and answered with internal_failure_error, and final_reply_count of 1
    // shows no second reply follows.
    auto pending = harness.send(command, {{"request", {{"text", "throw"}}}});
    auto reply = pending.get();
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(nlohmann::json::parse(reply.json), internal_failure_error().to_json_value());
    EXPECT_EQ(pending.final_reply_count(), 1);
  }
}

TEST_F(CommandTest, ResultThatCannotBeWrittenIsAShellError) {
  for (const char* command : {"echo_now", "echo_task"}) {
    SCOPED_TRACE(command);
    // "\xff" is not valid UTF-8. The body echoes it, and writing the result fails, which the shell
    // reports as a shell error rather than as a HostError.
    auto reply = harness.call(command, {{"request", {{"text", "\xff"}}}});
    EXPECT_TRUE(IsShellError(reply));
  }
}

TEST_F(CommandTest, UnknownNameIsNotHandledAndNotAnswered) {
  // The dispatcher does not claim a name that is not in its table and sends no reply.
  auto pending = harness.send("echo");
  EXPECT_FALSE(pending.handled);
  EXPECT_EQ(pending.final_reply_count(), 0);
}

TEST(ReplyOnceTest, AnswersOnceAndSettlesACallLeftUnanswered) {
  std::vector<CommandReply> replies;
  auto record = [&](CommandReply reply) { replies.push_back(std::move(reply)); };
  {
    // Only the first answer reaches the callback. The moved-from object sends nothing when it is
    // destroyed.
    ReplyOnce reply("c", record);
    ReplyOnce moved(std::move(reply));
    moved.answer({true, "1"});
    moved.answer({true, "2"});
  }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].json, "1");

  replies.clear();
  { ReplyOnce dropped("c", record); }
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_FALSE(replies[0].ok);
  EXPECT_EQ(nlohmann::json::parse(replies[0].json), internal_failure_error().to_json_value());
}

}  // namespace
}  // namespace zuvo::desktop_host
