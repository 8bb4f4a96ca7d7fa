/*
 * Tests invoke_command and start_pi against a ScriptedPort that records each call, answers calls
 * by index, pushes channel messages and counts acknowledgements. Arguments are written as {} or as
 * {"request": ...}, and text that is not valid UTF-8 is refused before any call is made. A reply
 * reaches its callback only when the port answers, in any order, at most once per call. Rejected
 * or non-text replies become kFallbackMessage. Replies tied to a disposed page's alive token are
 * dropped, while replies addressed to the runtime still arrive. start_pi forwards channel messages
 * before and after its reply and acknowledges each one only after its handler has run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/invoke.hpp"
#include "reactive/runtime.hpp"
#include "support/scripted_port.hpp"

namespace zuvo::desktop_ui::host {
namespace {

TEST(InvokeCommand, SendsTheArgumentTextAndDeliversTheDecodedRecord) {
  reactive::Runtime rt;
  const reactive::Scope page = rt.root_scope();
  ScriptedPort port;
  std::vector<std::string> seen;
  // The page's alive token ties delivery of this reply to the page scope staying alive.
  invoke_command<PiProbeResponse>(port, page.alive_token(), "pi_probe",
                                  nlohmann::json{{"executable", nullptr}},
                                  [&](Reply<PiProbeResponse> reply) {
                                    seen.push_back(reply ? reply->version : reply.error());
                                  });
  invoke_command<HostSnapshot>(port, page.alive_token(), "app_bootstrap", std::nullopt,
                               [&](Reply<HostSnapshot> reply) {
                                 seen.push_back(reply ? reply->zuvo_version : reply.error());
                               });
  ASSERT_EQ(port.calls().size(), 2u);
  EXPECT_EQ(port.calls()[0].command, "pi_probe");
  // A request object is wrapped under a request member, while the second call's nullopt arguments
  // are written as an empty object.
  EXPECT_EQ(port.calls()[0].args_json, R"({"request":{"executable":null}})");
  EXPECT_EQ(port.calls()[1].args_json, "{}");
  EXPECT_TRUE(seen.empty());  // nothing is answered inside the caller's turn
  // Replies come in any order.
  port.reply_error(1, "桌面 Host 调用失败，请重试。");
  port.reply_value(0, R"({"executable":"/usr/bin/pi","version":"0.9.1"})");
  EXPECT_EQ(seen, (std::vector<std::string>{"桌面 Host 调用失败，请重试。", "0.9.1"}));
  // The callback has already run for call 0, so this later answer is not passed on.
  port.reply(0, std::nullopt);  // a second answer is not delivered
  EXPECT_EQ(seen.size(), 2u);
}

TEST(InvokeCommand, RejectedOrNonTextRepliesGiveTheFallback) {
  reactive::Runtime rt;
  const reactive::Scope page = rt.root_scope();
  ScriptedPort port;
  std::optional<std::string> message;
  invoke_command<AnyValue>(port, page.alive_token(), "pi_stop", std::nullopt,
                           [&](Reply<AnyValue> reply) { message = reply.error(); });
  // A reply with no text counts as rejected and gives the fallback message.
  port.reply(0, std::nullopt);
  EXPECT_EQ(message, std::string(kFallbackMessage));
}

TEST(InvokeCommand, AReplyAfterThePageIsGoneIsDropped) {
  reactive::Runtime rt;
  const reactive::Scope root = rt.root_scope();
  const reactive::Scope page = root.child();
  reactive::Signal<std::string> status;
  // status is created inside page, so the callback would write a signal that the disposed scope
  // owned.
  page.run([&] { status = rt.signal(std::string("waiting")); });
  ScriptedPort port;
  bool called = false;
  invoke_command<AnyValue>(port, page.alive_token(), "pi_stop", std::nullopt, [&](Reply<AnyValue>) {
    called = true;
    status.set("stopped");
  });
  page.dispose();
  port.reply_value(0, R"({"stopped":true})");
  EXPECT_FALSE(called);
  root.dispose();
}

TEST(InvokeCommand, ArgumentsThatCannotBeWrittenGiveTheFallbackWithoutACall) {
  struct Case {
    const char* name;
    nlohmann::json request;
  };
  // Each request holds a string that is not well-formed UTF-8 somewhere, as the case names say.
  // invoke_command must answer with the fallback message and never call the port.
  const std::vector<Case> cases = {
      {"invalid byte", {{"path", std::string("/tmp/\xFF")}}},
      {"in a member name", {{std::string("p\xC3"), "x"}}},
      {"deep in an array",
       {{"paths", nlohmann::json::array({"/a", {{"b", std::string("\xE2\x82")}}})}}},
      {"overlong form", {{"path", std::string("\xC0\xAF")}}},
      {"surrogate", {{"path", std::string("\xED\xA0\x80")}}},
      {"above U+10FFFF", {{"path", std::string("\xF4\x90\x80\x80")}}},
  };
  for (const Case& c : cases) {
    // A fresh runtime and port per case make calls().empty() reflect only the current case.
    reactive::Runtime rt;
    const reactive::Scope page = rt.root_scope();
    ScriptedPort port;
    std::optional<std::string> message;
    invoke_command<ProjectDto>(port, page.alive_token(), "project_open", c.request,
                               [&](Reply<ProjectDto> reply) { message = reply.error(); });
    EXPECT_TRUE(port.calls().empty()) << c.name;
    EXPECT_EQ(message, std::string(kFallbackMessage)) << c.name;
  }
  // The longest well-formed sequences are written as they are.
  ScriptedPort port;
  reactive::Runtime rt;
  const reactive::Scope page = rt.root_scope();
  // Two-, three- and four-byte characters up to U+10FFFF pass through the writer as raw bytes, not
  // escapes.
  invoke_command<ProjectDto>(port, page.alive_token(), "project_open",
                             nlohmann::json{{"path", "\u00e9\u4e2d\U0010FFFF"}},
                             [](Reply<ProjectDto>) {});
  ASSERT_EQ(port.calls().size(), 1u);
  EXPECT_EQ(port.calls()[0].args_json,
            std::string(R"({"request":{"path":")") + "\u00e9\u4e2d\U0010FFFF" + R"("}})");
}

// The Pi flows' replies move the application state, which outlives every
// page: addressed to the runtime, they come after the page that asked is
// gone, where a page's own reply is dropped. Both run as one batch.
TEST(InvokeCommand, RepliesToTheRuntimeOutliveThePage) {
  reactive::Runtime rt;
  const reactive::Scope root = rt.root_scope();
  const reactive::Scope page = root.child();
  reactive::Signal<int> first;
  reactive::Signal<int> second;
  std::vector<std::string> seen;
  root.run([&] {
    first = rt.signal(0);
    second = rt.signal(0);
    // The effect runs once when created, giving "0/0". Each callback then adds one entry for its
    // two writes, so an entry like "1/0" would show that the writes were not batched.
    rt.effect(
        [&] { seen.push_back(std::to_string(first.get()) + "/" + std::to_string(second.get())); });
  });
  ScriptedPort port;
  const auto both = [&](int value) {
    first.set(value);
    second.set(value);
  };
  invoke_command<AnyValue>(port, page.alive_token(), "pi_stop", std::nullopt,
                           [&](Reply<AnyValue>) { both(1); });
  // This call and start_pi take rt instead of a page token, so their replies still arrive after
  // page.dispose.
  invoke_command<AnyValue>(port, rt, "pi_stop", std::nullopt, [&](Reply<AnyValue>) { both(2); });
  start_pi(
      port, rt, nlohmann::json{{"projectId", "p1"}}, [&](std::string) { both(3); },
      [&](Reply<PiStartResponse>) { both(4); });
  page.dispose();
  port.reply_value(0, R"({"stopped":true})");
  port.reply_value(1, R"({"stopped":true})");
  port.push_message(2, R"({"epoch":"e1","sequence":1,"output":{"type":"event","data":{}}})");
  port.reply_value(2, R"({"processEpoch":"e1"})");
  // "1/1" is missing because call 0's page was disposed. The channel message, 3, comes before the
  // start reply, 4.
  EXPECT_EQ(seen, (std::vector<std::string>{"0/0", "2/2", "3/3", "4/4"}));
  root.dispose();
}

TEST(InvokeCommand, StartPiDeliversChannelMessagesBeforeAndAfterTheReply) {
  reactive::Runtime rt;
  const reactive::Scope page = rt.root_scope();
  ScriptedPort port;
  std::vector<std::string> events;
  start_pi(
      port, page.alive_token(), nlohmann::json{{"projectId", "p1"}},
      [&](std::string message) {
        const auto item = decode_sequenced_output(message);
        // decode_sequenced_output succeeds on both messages here, so each appears with its
        // sequence number.
        events.push_back(item ? "item " + std::to_string(item->sequence) : "unreadable");
      },
      [&](Reply<PiStartResponse> reply) {
        events.push_back(reply ? "epoch " + reply->process_epoch : reply.error());
      });
  ASSERT_EQ(port.calls().size(), 1u);
  EXPECT_EQ(port.calls()[0].command, "pi_start");
  EXPECT_EQ(port.calls()[0].args_json, R"({"request":{"projectId":"p1"}})");
  const std::string first =
      R"({"epoch":"e1","sequence":1,"output":{"type":"event","data":{"type":"agent_start"}}})";
  port.push_message(0, first);
  port.reply_value(0, R"({"processEpoch":"e1"})");
  port.push_message(0, R"({"epoch":"e1","sequence":2,"output":{"type":"response","data":{}}})");
  // The message pushed before the reply is delivered first, so delivery follows the order in which
  // the port's events arrive.
  EXPECT_EQ(events, (std::vector<std::string>{"item 1", "epoch e1", "item 2"}));
}

TEST(InvokeCommand, StartPiAcknowledgesEachChannelMessageOnceItHasBeenHandled) {
  reactive::Runtime rt;
  reactive::Scope page = rt.root_scope();
  ScriptedPort port;
  std::vector<std::size_t> acknowledged_while_handling;
  start_pi(
      port, page.alive_token(), nlohmann::json{{"projectId", "p1"}},
      [&](std::string) { acknowledged_while_handling.push_back(port.acknowledged()); },
      [&](Reply<PiStartResponse>) {});
  const std::string item =
      R"({"epoch":"e1","sequence":1,"output":{"type":"event","data":{"type":"agent_start"}}})";
  port.push_message(0, item);
  port.push_message(0, item);
  EXPECT_EQ(acknowledged_while_handling, (std::vector<std::size_t>{0, 1}))
      << "a message is acknowledged after its handler, never before";
  EXPECT_EQ(port.acknowledged(), 2u);
  // A message for a page the user has left is dropped, and still acknowledged:
  // otherwise the host would hold Pi back for good.
  page.dispose();
  // The handler is not run for this message, yet the acknowledgement count still rises to 3.
  port.push_message(0, item);
  EXPECT_EQ(acknowledged_while_handling.size(), 2u);
  EXPECT_EQ(port.acknowledged(), 3u);
}

}  // namespace
}  // namespace zuvo::desktop_ui::host
