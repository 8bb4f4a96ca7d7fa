/*
 * Feeds Pi stream events, built as JSON, through handle_event and checks the entries the workspace
 * page state ends with. Helpers assemble message events with a role and content parts, streamed
 * updates carrying an assistantMessageEvent, and tool start and end events whose members can be
 * left out. The table test compares the kind and text of every entry from a fresh
 * PlainPiPageState. The other tests check the alert, entry ids and the rewrite count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "components/workspace/stream_handler.hpp"
#include "components/workspace/workspace_texts.hpp"
#include "workspace_test_state.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

using app::StreamEntry;
using app::StreamEntryKind;

using nlohmann::json;
using testing::PlainPiPageState;
using Kind = StreamEntryKind;

// Content in the shape these events use: an array holding one text part.
json text_content(const std::string& text) {
  return json::array({{{"type", "text"}, {"text", text}}});
}

// An event of the given type whose message has a role and content. content may be any JSON, so
// cases can pass a plain string or mixed parts.
json message_event(const char* type, const char* role, json content) {
  return {{"type", type}, {"message", {{"role", role}, {"content", std::move(content)}}}};
}

json user(const char* type, const std::string& text) {
  return message_event(type, "user", text_content(text));
}

json assistant_end(const std::string& text) {
  return message_event("message_end", "assistant", text_content(text));
}

// A streamed update: the message so far plus the new piece.
json delta(const std::string& piece, const std::string& so_far = "",
           const char* delta_type = "text_delta") {
  // The message carries the whole text so far; as the cases show, an update with an empty delta
  // falls back to it.
  json event = message_event("message_update", "assistant", text_content(so_far));
  // delta_type sets the kind of streamed piece. In these cases only text_delta pieces are appended
  // to the answer.
  event["assistantMessageEvent"] = {{"type", delta_type}, {"delta", piece}};
  return event;
}

json tool_start(json name) {
  json event = {{"type", "tool_execution_start"}};
  // Passing k_absent leaves toolName out entirely, which the handler treats differently from an
  // empty string.
  if (!name.is_discarded()) event["toolName"] = std::move(name);
  return event;
}

json tool_end(json name, json is_error) {
  json event = {{"type", "tool_execution_end"}, {"toolName", std::move(name)}};
  // k_absent leaves isError out, so a case can check a missing member separately from false.
  if (!is_error.is_discarded()) event["isError"] = std::move(is_error);
  return event;
}

// A discarded json value that the helpers take as "omit this member"; it is never placed into an
// event.
const json k_absent = json(json::value_t::discarded);

// Only kind and text are compared, so entry ids and rewrite counts do not affect the table cases.
struct Shown {
  Kind kind;
  std::string text;
  bool operator==(const Shown&) const = default;
};

// Lets GoogleTest print a Shown in failure messages using the entry's label.
void PrintTo(const Shown& shown, std::ostream* os) {
  *os << texts::entry_label(shown.kind) << ": " << shown.text;
}

// The cases fix these rules. Text deltas append to the current agent entry, and a whole-text event
// replaces it. A tool entry in between makes the next delta open a new agent entry. Only text
// parts with string text are joined, without separators. Empty or non-array content adds nothing.
// A user text equal to the user entry just before it is not repeated. Only boolean true in isError
// means failure. A missing or non-string toolName shows the placeholder. Unknown types and
// non-object events are ignored.
TEST(StreamEvents, EventsBecomeEntries) {
  struct Case {
    const char* name;
    std::vector<json> events;
    std::vector<Shown> shown;
  };
  const Case cases[] = {
      {"deltas build one agent entry that message_end replaces",
       {delta("你"), delta("好", "你"), assistant_end("你好！")},
       {{Kind::agent, "你好！"}}},
      {"deltas are appended in arrival order",
       {delta("a"), delta("b"), delta("c")},
       {{Kind::agent, "abc"}}},
      {"a delta after a tool entry starts a new agent entry",
       {delta("before"), tool_start("read"), delta("after")},
       {{Kind::agent, "before"}, {Kind::tool, "开始执行工具：read"}, {Kind::agent, "after"}}},
      {"tool-call argument deltas are not pasted into the answer",
       {delta("Let me look"), delta("{\"path\":", "Let me look", "toolcall_delta")},
       {{Kind::agent, "Let me look"}}},
      {"an update without a usable delta replaces with the message text",
       {delta("ab"), delta("", "abc")},
       {{Kind::agent, "abc"}}},
      {"message_start with the whole text opens an agent entry",
       {message_event("message_start", "assistant", text_content("hi"))},
       {{Kind::agent, "hi"}}},
      {"text parts are joined without separators; other parts are skipped",
       {message_event("message_end", "assistant",
                      json::array({{{"type", "text"}, {"text", "a"}},
                                   {{"type", "thinking"}, {"thinking", "secret"}},
                                   {{"type", "toolCall"}, {"text", "no"}},
                                   {{"type", "text"}, {"text", 5}},
                                   "loose",
                                   {{"type", "text"}, {"text", "b"}}}))},
       {{Kind::agent, "ab"}}},
      {"a plain string content adds nothing",
       {message_event("message_end", "assistant", "plain"),
        message_event("message_end", "user", "plain")},
       {}},
      {"an empty whole text adds nothing", {assistant_end("")}, {}},
      {"start and end of one user message add one entry",
       {user("message_start", "hello"), user("message_end", "hello")},
       {{Kind::user, "hello"}}},
      {"the same user text again right after is not repeated",
       {user("message_end", "again"), user("message_start", "again")},
       {{Kind::user, "again"}}},
      {"a different user text right after a user entry is shown",
       {user("message_end", "one"), user("message_end", "two")},
       {{Kind::user, "one"}, {Kind::user, "two"}}},
      {"the same user text after an answer is shown again",
       {user("message_end", "q"), assistant_end("a"), user("message_end", "q")},
       {{Kind::user, "q"}, {Kind::agent, "a"}, {Kind::user, "q"}}},
      {"a user delta is shown like a whole text",
       {message_event("message_update", "user", text_content("typed"))},
       {{Kind::user, "typed"}}},
      {"other roles, a missing message and a non-string role add nothing",
       {message_event("message_end", "toolResult", text_content("out")),
        {{"type", "message_end"}},
        {{"type", "message_end"}, {"message", "text"}},
        {{"type", "message_end"}, {"message", {{"role", 1}, {"content", text_content("x")}}}}},
       {}},
      {"tool names: a string, an empty string, missing, not a string",
       {tool_start("bash"), tool_start(""), tool_start(k_absent), tool_start(42)},
       {{Kind::tool, "开始执行工具：bash"},
        {Kind::tool, "开始执行工具："},
        {Kind::tool, "开始执行工具：未命名工具"},
        {Kind::tool, "开始执行工具：未命名工具"}}},
      {"isError true fails; false, missing and the string \"true\" complete",
       {tool_end("a", true), tool_end("b", false), tool_end("c", k_absent), tool_end("d", "true"),
        tool_end(json(nullptr), 1)},
       {{Kind::tool, "工具执行失败：a"},
        {Kind::tool, "工具执行完成：b"},
        {Kind::tool, "工具执行完成：c"},
        {Kind::tool, "工具执行完成：d"},
        {Kind::tool, "工具执行完成：未命名工具"}}},
      {"agent_settled adds the ready notice",
       {{{"type", "agent_settled"}}},
       {{Kind::notice, "Pi 已就绪。"}}},
      {"extension_error shows a fixed text and nothing of its own",
       {{{"type", "extension_error"}, {"error", "token=abc"}}},
       {{Kind::error, std::string(texts::extension_error)}}},
      {"unknown and untyped events have no effect",
       {{{"type", "turn_start"}}, {{"type", 3}}, json::object(), json("message_end")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainPiPageState state;
    // Events go through one state in order, because several rules depend on what the previous
    // entry was.
    for (const json& event : c.events) handle_event(state, event);
    std::vector<Shown> shown;
    for (const StreamEntry& entry : state.entries) shown.push_back({entry.kind, entry.text});
    EXPECT_EQ(shown, c.shown);
  }
}

// extension_error sets the alert to the fixed text only, keeping the event's error member out of
// it, and does not block the stream guard.
TEST(StreamEvents, ExtensionErrorRaisesTheAlertButKeepsTheStreamOpen) {
  PlainPiPageState state;
  handle_event(state, {{"type", "extension_error"}, {"error", "details"}});
  EXPECT_EQ(state.host_error, std::string(texts::extension_error));
  EXPECT_FALSE(state.stream_guard.blocked());
}

// The two deltas share one agent entry, so four events give three entries with ids 1, 2 and 3.
// last_entry_id holds the latest id handed out.
TEST(StreamEvents, EntryIdsCountFromOne) {
  PlainPiPageState state;
  handle_event(state, tool_start("a"));
  handle_event(state, delta("x"));
  handle_event(state, delta("y"));
  handle_event(state, tool_start("b"));
  ASSERT_EQ(state.entries.size(), 3u);
  EXPECT_EQ(state.entries[0].id, 1u);
  EXPECT_EQ(state.entries[1].id, 2u);
  EXPECT_EQ(state.entries[2].id, 3u);
  EXPECT_EQ(state.last_entry_id, 3u);
}

// Pi repeats the whole text in every update; one that brings no answer delta
// (a tool call's arguments, thinking) leaves the drawn answer as it is.
TEST(StreamEvents, TheSameWholeTextAgainIsNoRewrite) {
  PlainPiPageState state;
  handle_event(state, delta("Let me"));
  handle_event(state, delta(" look", "Let me"));
  handle_event(state, delta("{\"path\":", "Let me look", "toolcall_delta"));
  handle_event(state, delta("hmm", "Let me look", "thinking_delta"));
  // A message_end whose whole text equals the drawn text leaves rewrites at 0; only replacements
  // that change the text are counted.
  handle_event(state, assistant_end("Let me look"));
  ASSERT_EQ(state.entries.size(), 1u);
  EXPECT_EQ(state.entries[0].text, "Let me look");
  EXPECT_EQ(state.entries[0].rewrites, 0u);
  // A different whole text replaces the entry's text and counts one rewrite.
  handle_event(state, assistant_end("Let me look."));
  EXPECT_EQ(state.entries[0].text, "Let me look.");
  EXPECT_EQ(state.entries[0].rewrites, 1u);
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
