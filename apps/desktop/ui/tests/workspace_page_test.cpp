#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "components/shell/start.hpp"
#include "components/workspace/stream_view.hpp"
#include "components/workspace/workspace_texts.hpp"
#include "reactive/runtime.hpp"
#include "support/fake_dom.hpp"
#include "support/scripted_port.hpp"
#include "workspace_stream_items.hpp"
#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

using dom::Node;
using nlohmann::json;
using testing::event_message;
using testing::k_epoch;

constexpr const char* k_snapshot =
    R"({"schemaVersion":1,"zuvoVersion":"0.1.0","runtimeStatus":"ready",)"
    R"("piStatus":"notConnected","cloudStatus":"notConnected"})";
constexpr const char* k_probe = R"({"executable":"/usr/local/bin/pi","version":"0.9.1"})";
constexpr const char* k_project =
    R"({"id":"project_1","canonicalPath":"/home/me/proj","displayName":"proj",)"
    R"("lastOpenedAt":null})";

json delta_event(const std::string& piece) {
  return {{"type", "message_update"},
          {"message", {{"role", "assistant"}, {"content", json::array()}}},
          {"assistantMessageEvent", {{"type", "text_delta"}, {"delta", piece}}}};
}

json end_event(const std::string& text) {
  return {
      {"type", "message_end"},
      {"message",
       {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
}

// The started application with a ready host and a probed Pi.
struct Workbench {
  Workbench() {
    app = shell::start_app(rt, dom, port);
    port.reply_value(0, k_snapshot);
    port.reply_value(1, k_probe);
  }
  Node by_text(std::string_view tag, std::string_view text) {
    return dom.first_by_text(dom.body(), tag, text);
  }
  Node stream() { return dom.first_by_class(dom.body(), "message-stream"); }
  std::vector<std::string> entry_texts() {
    std::vector<std::string> texts;
    for (Node article : dom.by_tag(stream(), "article")) texts.push_back(dom.text_content(article));
    return texts;
  }
  std::string activity() {
    return dom.text_content(dom.first_by_class(dom.body(), "activity-state"));
  }
  // Starts Pi through the page's own controls; the pi_start call's index.
  std::size_t start_pi(std::string_view path = "/home/me/proj",
                       const std::string& epoch = k_epoch) {
    dom.input(dom.by_id("project-path"), path);
    dom.click(by_text("button", "启动 Pi"));
    port.reply_value(*port.pending("project_open"), k_project);
    port.reply_value(*port.pending("project_set_trust"), k_project);
    const std::size_t start = *port.pending("pi_start");
    port.reply_value(start, R"({"processEpoch":")" + epoch + "\"}");
    return start;
  }
  std::size_t prompts_sent() const {
    return static_cast<std::size_t>(
        std::count_if(port.calls().begin(), port.calls().end(),
                      [](const auto& c) { return c.command == "pi_prompt"; }));
  }
  void fire(Node node, const char* type) {
    dom::Event event;
    event.type = type;
    dom.fire(node, event);
  }

  reactive::Runtime rt;
  dom::FakeDom dom;
  host::ScriptedPort port;
  std::unique_ptr<shell::App> app;
};

class WorkspacePage : public ::testing::Test, public Workbench {};

TEST_F(WorkspacePage, ThreeColumnsWithTheirControls) {
  const Node page = dom.first_by_class(dom.body(), "workspace-page");
  ASSERT_TRUE(page);
  std::vector<std::string> columns;
  for (Node n : dom.children(page)) columns.push_back(*dom.attribute(n, "class"));
  EXPECT_EQ(columns,
            (std::vector<std::string>{"workspace-left", "workspace-center", "workspace-right"}));
  EXPECT_EQ(dom.text_content(dom.first_by_class(page, "state-badge")), "未启动");
  EXPECT_EQ(activity(), "Pi 未运行");
  EXPECT_EQ(dom.text_content(dom.first_by_class(page, "workspace-empty")),
            "青准备从哪里开始？选择本地项目后，可以使用官方 Pi 开始会话。也可以先浏览插件或能力。");
  // The stream around it is the live region; the empty state is not one of its own.
  const Node empty = dom.first_by_class(page, "workspace-empty");
  EXPECT_EQ(dom.attribute(empty, "aria-live"), std::nullopt);
  EXPECT_EQ(dom.attribute(dom.first_by_class(empty, "empty-illustration"), "aria-hidden"), "true");
  EXPECT_EQ(dom.text_content(dom.first_by_class(page, "resource-empty")),
            "文选择项目后可读取资源。");
  for (const char* never : {"继续最近会话", "找一个插件", "运行一个能力", "终端", "产物"}) {
    EXPECT_TRUE(dom.disabled(by_text("button", never))) << never;
  }
  EXPECT_FALSE(dom.disabled(by_text("button", "变更")));
  EXPECT_TRUE(dom.disabled(by_text("button", "文件")));
  EXPECT_TRUE(dom.disabled(dom.by_id("message-input")));
}

TEST_F(WorkspacePage, StartFollowsTheFieldsAsTheyWereAtTheClick) {
  const Node start = by_text("button", "启动 Pi");
  EXPECT_TRUE(dom.disabled(start));
  dom.input(dom.by_id("project-path"), "  C:\\work\\proj  ");
  EXPECT_FALSE(dom.disabled(start));
  const Node box = dom.first_by_tag(dom.first_by_class(dom.body(), "trust-control"), "input");
  dom.change_checked(box, true);
  EXPECT_EQ(dom.text_content(dom.first_by_class(dom.body(), "control-hint")),
            "将允许 Pi 读取项目本地配置；会话使用不保存模式。");
  dom.click(start);
  dom.change_checked(box, false);
  dom.input(dom.by_id("project-path"), "/elsewhere");
  EXPECT_TRUE(dom.disabled(start));
  EXPECT_EQ(activity(), "Pi 正在启动");

  ASSERT_EQ(port.calls()[2].command, "project_open");
  EXPECT_EQ(port.calls()[2].args_json, R"({"request":{"path":"C:\\work\\proj"}})");
  port.reply_value(2, k_project);
  EXPECT_EQ(port.calls()[3].args_json,
            R"({"request":{"decision":"trusted","projectId":"project_1"}})");
  port.reply_value(3, k_project);
  EXPECT_FALSE(dom.disabled(by_text("button", "文件")));
  EXPECT_EQ(port.calls()[4].args_json,
            R"({"request":{"executable":null,"profileDir":null,"projectTrusted":true,)"
            R"("session":{"mode":"noSave"},"workspace":"/home/me/proj"}})");
  port.reply_value(4, std::string(R"({"processEpoch":")") + k_epoch + "\"}");
  EXPECT_EQ(activity(), "Pi 已就绪");
  EXPECT_EQ(entry_texts(), std::vector<std::string>{"状态Pi 已启动，可以发送消息。"});
}

TEST_F(WorkspacePage, EnterSendsOnlyWithoutShiftAndOutsideComposition) {
  start_pi();
  const Node area = dom.by_id("message-input");
  ASSERT_FALSE(dom.disabled(area));
  dom.input(area, "  你好  ");
  EXPECT_FALSE(dom.keydown(area, "Enter", /*shift=*/true));
  fire(area, "compositionstart");
  EXPECT_FALSE(dom.keydown(area, "Enter"));
  fire(area, "compositionend");
  EXPECT_FALSE(dom.keydown(area, "Enter", false, /*is_composing=*/true));
  EXPECT_FALSE(port.pending("pi_prompt"));

  dom.next_turn();
  EXPECT_TRUE(dom.keydown(area, "Enter"));
  const auto prompt = port.pending("pi_prompt");
  ASSERT_TRUE(prompt);
  EXPECT_EQ(port.calls()[*prompt].args_json, R"({"request":{"message":"你好"}})");
  EXPECT_TRUE(dom.disabled(area));
  EXPECT_EQ(activity(), "Pi 正在处理");
  port.reply_value(*prompt, R"({"success":true})");
  EXPECT_EQ(dom.value(area), "");
}

// WebKit ends the composition before it sends the keydown of the Enter that
// confirmed the candidate, in the same turn of the event loop, and gives that
// keydown keyCode 229.
TEST_F(WorkspacePage, TheEnterThatConfirmsACandidateSendsNothing) {
  struct Key {
    bool next_turn;  // the key comes in a later turn than the composition's end
    int key_code;
  };
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::size_t prompts;
  };
  const Case cases[] = {
      {"WebKit's order: compositionend, then Enter with keyCode 229", {{false, 229}}, 0},
      {"compositionend, then Enter in the same turn", {{false, 13}}, 0},
      {"keyCode 229 in a later turn is still the input method's", {{true, 229}}, 0},
      {"a plain Enter after the composition has ended sends once",
       {{false, 229}, {true, 13}, {false, 13}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workbench wb;
    wb.start_pi();
    const Node area = wb.dom.by_id("message-input");
    wb.fire(area, "compositionstart");
    wb.dom.input(area, "你好");
    wb.fire(area, "compositionend");
    for (const Key& key : c.keys) {
      if (key.next_turn) wb.dom.next_turn();
      wb.dom.keydown(area, "Enter", false, false, key.key_code);
    }
    EXPECT_EQ(wb.prompts_sent(), c.prompts);
  }
}

// A disabled element takes no focus: the area gets it when Pi can take the
// next prompt, whether Pi settles before or after the prompt's reply.
TEST_F(WorkspacePage, TheComposerTakesTheFocusWhenItIsEnabledAgain) {
  for (const bool settled_first : {false, true}) {
    SCOPED_TRACE(settled_first ? "settled before the reply" : "reply before settling");
    Workbench wb;
    const std::size_t start = wb.start_pi();
    const Node area = wb.dom.by_id("message-input");
    wb.dom.input(area, "你好");
    wb.dom.click(wb.by_text("button", "发送"));
    const std::size_t prompt = *wb.port.pending("pi_prompt");
    const std::string settled = event_message(1, {{"type", "agent_settled"}});
    if (settled_first) {
      wb.port.push_message(start, settled);
      wb.port.reply_value(prompt, R"({"success":true})");
    } else {
      wb.port.reply_value(prompt, R"({"success":true})");
      EXPECT_TRUE(wb.dom.disabled(area));
      EXPECT_NE(wb.dom.focused(), area);
      wb.port.push_message(start, settled);
    }
    EXPECT_FALSE(wb.dom.disabled(area));
    EXPECT_EQ(wb.dom.focused(), area);
    EXPECT_EQ(wb.dom.value(area), "");
  }
}

// A long reply grows through a run of bounded text nodes (see kTextRunBytes):
// each delta is one append or one new node at the end, and every node stays
// small.
// A fast stream is drawn at most once per interval, and what one draw brings is cut into bounded
// text nodes between characters.
TEST_F(WorkspacePage, AStreamedReplyIsPacedAndGrowsInBoundedTextNodes) {
  const std::size_t start = start_pi();
  std::uint64_t sequence = 1;
  port.push_message(start, event_message(sequence++, delta_event("a")));
  const Node paragraph = dom.first_by_tag(dom.by_tag(stream(), "article").back(), "p");
  EXPECT_EQ(dom.text_content(paragraph), "a") << "the first change is drawn at once";
  const std::vector<Node> nodes_before = dom.children(paragraph);
  ASSERT_EQ(nodes_before.size(), 1u);

  // A flood that comes at once is drawn once, when the interval is over.
  dom.reset_counters();
  std::string expected = "a";
  for (int i = 0; i < 2000; ++i) {
    const std::string piece = "词" + std::to_string(i);
    expected += piece;
    port.push_message(start, event_message(sequence++, delta_event(piece)));
  }
  EXPECT_EQ(dom.text_content(paragraph), "a");
  EXPECT_EQ(dom.counters().append_data + dom.counters().created, 0u);
  dom.advance(kStreamDrawInterval);
  EXPECT_EQ(dom.text_content(paragraph), expected);
  const std::vector<Node> nodes = dom.children(paragraph);
  ASSERT_GT(nodes.size(), 2u) << "a reply of " << expected.size() << " bytes in one text node";
  EXPECT_EQ(nodes.front(), nodes_before.front());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string text = dom.text_content(nodes[i]);
    EXPECT_LE(text.size(), kTextRunBytes) << "text node " << i;
    EXPECT_TRUE(core::is_valid_utf8(text)) << "text node " << i << " cuts a character";
  }
  const auto& counters = dom.counters();
  EXPECT_EQ(counters.removed, 0u);
  EXPECT_EQ(counters.created, nodes.size() - 1);
  EXPECT_EQ(counters.inserted, nodes.size() - 1);

  // A stream that keeps coming, a delta every 10 ms for a second, is drawn about ten times.
  std::size_t draws = 0;
  for (int i = 0; i < 100; ++i) {
    const std::string before = dom.text_content(paragraph);
    expected += "续";
    port.push_message(start, event_message(sequence++, delta_event("续")));
    dom.advance(10);
    if (dom.text_content(paragraph) != before) ++draws;
  }
  dom.advance(kStreamDrawInterval);
  EXPECT_EQ(dom.text_content(paragraph), expected);
  EXPECT_GE(draws, 9u);
  EXPECT_LE(draws, 11u);

  // The whole text at the end replaces what the deltas built, even when it
  // shares no prefix with it, and leaves one text node.
  dom.advance(kStreamDrawInterval);
  port.push_message(start, event_message(sequence++, end_event("完全不同的最终回答")));
  EXPECT_EQ(dom.text_content(paragraph), "完全不同的最终回答");
  EXPECT_EQ(dom.children(paragraph), nodes_before);
  EXPECT_EQ(entry_texts().size(), 2u);
  // Deltas after a replacement grow the replaced text.
  port.push_message(start, event_message(sequence++, delta_event("，续")));
  dom.advance(kStreamDrawInterval);
  EXPECT_EQ(dom.text_content(paragraph), "完全不同的最终回答，续");
}

// A text node ends where the next character starts, also when the run's byte limit falls inside a
// character: the text of every node stays readable on its own.
TEST(WorkspaceStreamRuns, ARunEndsBetweenCharactersWhenItsLimitFallsInsideOne) {
  struct Case {
    const char* name;
    std::string first;  // drawn at once
    std::string piece;  // one delta, sent `count` times
    int count;
    bool draw_each;  // a draw after every delta, or one draw for all of them
  };
  const Case cases[] = {
      {"three-byte characters in one draw", "ab", "词", 3000, false},
      {"three-byte characters a draw at a time", "ab", "词", 1400, true},
      {"four-byte characters in one draw", "a", "😀", 1100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workbench wb;
    const std::size_t start = wb.start_pi();
    std::uint64_t sequence = 1;
    wb.port.push_message(start, event_message(sequence++, delta_event(c.first)));
    std::string expected = c.first;
    for (int i = 0; i < c.count; ++i) {
      expected += c.piece;
      wb.port.push_message(start, event_message(sequence++, delta_event(c.piece)));
      if (c.draw_each) wb.dom.advance(kStreamDrawInterval);
    }
    wb.dom.advance(kStreamDrawInterval);
    // Cut at the limit, the first node would end inside a character.
    ASSERT_GT(expected.size(), kTextRunBytes);
    ASSERT_EQ(static_cast<unsigned char>(expected[kTextRunBytes]) & 0xC0, 0x80);

    const Node paragraph = wb.dom.first_by_tag(wb.dom.by_tag(wb.stream(), "article").back(), "p");
    EXPECT_EQ(wb.dom.text_content(paragraph), expected);
    const std::vector<Node> nodes = wb.dom.children(paragraph);
    ASSERT_GT(nodes.size(), 1u);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::string text = wb.dom.text_content(nodes[i]);
      EXPECT_LE(text.size(), kTextRunBytes) << "text node " << i;
      EXPECT_TRUE(core::is_valid_utf8(text)) << "text node " << i << " cuts a character";
    }
  }
}

// Pi may have a flood of output on its way when the user clicks 停止. The page keeps it but does
// not draw it while the stop is on its way, so the stop shows at once; whatever ends the stop, the
// whole answer is drawn then.
TEST_F(WorkspacePage, OutputAfterAStopClickIsDrawnOnceTheStopHasEnded) {
  enum class End { exit, stop_answered, stop_failed };
  struct Case {
    const char* name;
    End end;
    const char* badge;
  };
  const Case cases[] = {
      {"Pi exits", End::exit, "未启动"},
      {"the stop is answered", End::stop_answered, "未启动"},
      {"the stop fails", End::stop_failed, "运行中"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workbench wb;
    const std::size_t start = wb.start_pi();
    std::uint64_t sequence = 1;
    wb.port.push_message(start, event_message(sequence++, delta_event("停止前")));
    const Node paragraph = wb.dom.first_by_tag(wb.dom.by_tag(wb.stream(), "article").back(), "p");
    wb.dom.click(wb.by_text("button", "停止"));
    ASSERT_EQ(wb.dom.text_content(wb.dom.first_by_class(wb.dom.body(), "state-badge")), "停止中");
    wb.dom.reset_counters();
    std::string expected = "停止前";
    for (int i = 0; i < 50; ++i) {
      const std::string piece = "，洪" + std::to_string(i);
      expected += piece;
      wb.port.push_message(start, event_message(sequence++, delta_event(piece)));
    }
    wb.dom.advance(3 * kStreamDrawInterval);
    EXPECT_EQ(wb.dom.text_content(paragraph), "停止前");
    EXPECT_EQ(
        wb.dom.counters().append_data + wb.dom.counters().set_text + wb.dom.counters().created, 0u);

    switch (c.end) {
      case End::exit:
        wb.port.push_message(start, testing::exited_message(sequence++));
        break;
      case End::stop_answered:
        wb.port.reply_value(*wb.port.pending("pi_stop"), "{}");
        break;
      case End::stop_failed:
        wb.port.reply_error(*wb.port.pending("pi_stop"), "停止失败");
        break;
    }
    EXPECT_EQ(wb.dom.text_content(paragraph), expected);
    EXPECT_EQ(wb.dom.text_content(wb.dom.first_by_class(wb.dom.body(), "state-badge")), c.badge);
    if (c.end == End::stop_failed) {
      // Pi still runs: its answer is followed again.
      wb.port.push_message(start, event_message(sequence++, delta_event("，续")));
      wb.dom.advance(kStreamDrawInterval);
      EXPECT_EQ(wb.dom.text_content(paragraph), expected + "，续");
    }
  }
}

TEST_F(WorkspacePage, EntriesAndRunStateOutliveTheVisitButFieldsStartAfresh) {
  start_pi();
  dom.input(dom.by_id("project-path"), "/typed");
  dom.input(dom.by_id("message-input"), "draft");
  dom.click(dom.first_by_text(dom.body(), "button", "文件"));
  dom.click(dom.by_class(dom.body(), "nav-item")[5]);  // 设置
  // The files answer comes after the page was left: dropped.
  port.reply_value(*port.pending("workspace_files"), R"({"items":[{"relativePath":"a"}]})");
  dom.click(dom.by_class(dom.body(), "nav-item")[0]);  // 工作台
  EXPECT_EQ(dom.value(dom.by_id("project-path")), "");
  EXPECT_EQ(dom.value(dom.by_id("message-input")), "");
  EXPECT_EQ(dom.text_content(dom.first_by_class(dom.body(), "resource-empty")),
            "文选择项目后可读取资源。");
  EXPECT_EQ(entry_texts(), std::vector<std::string>{"状态Pi 已启动，可以发送消息。"});
  EXPECT_EQ(activity(), "Pi 已就绪");
}

TEST_F(WorkspacePage, FilesAndGitFillTheResourceList) {
  start_pi();
  dom.click(by_text("button", "文件"));
  port.reply_value(*port.pending("workspace_files"),
                   R"({"items":[{"relativePath":"README.md"},{"relativePath":"src/a.c"}]})");
  const Node list = dom.first_by_class(dom.body(), "resource-list");
  std::vector<std::string> items;
  for (Node li : dom.by_tag(list, "li")) items.push_back(dom.text_content(li));
  EXPECT_EQ(items, (std::vector<std::string>{"README.md", "src/a.c"}));
  dom.click(by_text("button", "Git"));
  EXPECT_EQ(dom.attribute(by_text("button", "文件"), "aria-selected"), "true");
  port.reply_value(*port.pending("git_status"), R"({"clean":false,"records":["? x","? x"]})");
  items.clear();
  for (Node li : dom.by_tag(list, "li")) items.push_back(dom.text_content(li));
  EXPECT_EQ(items, (std::vector<std::string>{"? x", "? x"}));
  EXPECT_EQ(dom.text_content(dom.first_by_class(dom.body(), "resource-empty")),
            "文Git 有 2 条变更记录。? x? x");
}

// Pi's updates repeat the whole text so far; those without an answer delta
// (tool-call arguments, thinking) bring the same text again.
TEST_F(WorkspacePage, UpdatesWithoutAnAnswerDeltaLeaveTheDrawnAnswerAlone) {
  const std::size_t start = start_pi();
  std::uint64_t sequence = 1;
  port.push_message(start, event_message(sequence++, delta_event("从前")));
  port.push_message(start, event_message(sequence++, delta_event("有座山")));
  dom.advance(2 * kStreamDrawInterval);
  dom.reset_counters();
  for (int i = 0; i < 100; ++i) {
    json update = end_event("从前有座山");
    update["type"] = "message_update";
    update["message"]["content"].push_back({{"type", "toolCall"}, {"name", "read"}});
    update["assistantMessageEvent"] = {{"type", i % 2 == 0 ? "toolcall_delta" : "thinking_delta"},
                                       {"delta", "{\"path\":"}};
    port.push_message(start, event_message(sequence++, update));
  }
  port.push_message(start, event_message(sequence++, end_event("从前有座山")));
  dom.advance(2 * kStreamDrawInterval);
  EXPECT_EQ(entry_texts().back(), "Pi从前有座山");
  EXPECT_EQ(dom.counters().set_text, 0u);
  EXPECT_EQ(dom.counters().append_data, 0u);
  EXPECT_EQ(dom.counters().created, 0u);
}

// Every accepted item moves the stream guard; the runtime labels beside the
// stream and in the status bar are redrawn only when their text changes.
TEST_F(WorkspacePage, ItemsThatChangeNothingShownRewriteNothing) {
  const std::size_t start = start_pi();
  dom.reset_counters();
  for (std::uint64_t sequence = 1; sequence <= 50; ++sequence) {
    port.push_message(start, event_message(sequence, {{"type", "turn_start"}}));
  }
  EXPECT_EQ(dom.counters().set_text, 0u);
  EXPECT_EQ(activity(), "Pi 已就绪");
  const auto footer = dom.children(dom.first_by_class(dom.body(), "status-bar"));
  ASSERT_EQ(footer.size(), 4u);
  EXPECT_EQ(dom.text_content(footer[2]), "Pi 已就绪");
}

// The host ends Pi after a protocol error and reports the exit; a stop click
// may come before or between those, and its reply before or after the exit,
// answered or refused because the host's Pi is already gone. In every order
// the page ends Stopped and Pi can be started again.
TEST_F(WorkspacePage, AfterAProtocolErrorPiCanBeStartedAgainInEveryOrder) {
  enum class Step { protocol_error, gap, exit, stop_click, stop_done, stop_refused };
  using enum Step;
  const std::string exited(texts::process_exited);
  const std::string not_started(texts::pi_not_started);
  const std::string error = "错误" + std::string(texts::protocol_error_terminal);
  const std::string exit_entry = "错误" + exited;
  const std::string stopped_entry = "状态" + std::string(texts::stopped_notice);
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> entries;  // after the start notice
    std::optional<std::string> alert;
  };
  const Case cases[] = {
      {"error, exit", {protocol_error, exit}, {error, exit_entry}, exited},
      {"error, stop, exit, stop answered",
       {protocol_error, stop_click, exit, stop_done},
       {error, exit_entry},
       exited},
      {"error, stop, exit, stop refused",
       {protocol_error, stop_click, exit, stop_refused},
       {error, exit_entry},
       not_started},
      {"error, stop, stop refused, exit",
       {protocol_error, stop_click, stop_refused, exit},
       {error},
       not_started},
      {"error, stop, stop answered, exit",
       {protocol_error, stop_click, stop_done, exit},
       {error, stopped_entry},
       std::nullopt},
      {"stop, error, exit, stop answered",
       {stop_click, protocol_error, exit, stop_done},
       {error, exit_entry},
       exited},
      {"stop, error, stop refused, exit",
       {stop_click, protocol_error, stop_refused, exit},
       {error},
       not_started},
      {"stop, stop answered, error, exit",
       {stop_click, stop_done, protocol_error, exit},
       {stopped_entry},
       std::nullopt},
      {"stop refused while no exit came", {stop_click, stop_refused}, {}, not_started},
      {"a gap blocks, then the exit", {gap, exit}, {exit_entry}, exited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workbench wb;
    const std::size_t start = wb.start_pi();
    for (const Step step : c.steps) {
      switch (step) {
        case protocol_error:
          wb.port.push_message(start, testing::protocol_error_message(1, true));
          break;
        case gap:
          wb.port.push_message(start, testing::marker_message(3, "late"));
          break;
        case exit:
          wb.port.push_message(start, testing::exited_message(2));
          break;
        case stop_click:
          wb.dom.click(wb.by_text("button", "停止"));
          break;
        case stop_done:
          wb.port.reply_value(*wb.port.pending("pi_stop"), "{}");
          break;
        case stop_refused:
          wb.port.reply_error(*wb.port.pending("pi_stop"), not_started);
          break;
      }
    }
    std::vector<std::string> entries = wb.entry_texts();
    ASSERT_FALSE(entries.empty());
    entries.erase(entries.begin());
    EXPECT_EQ(entries, c.entries);
    const Node alert = wb.dom.first_by_class(wb.dom.body(), "host-error");
    EXPECT_EQ(alert ? std::optional(wb.dom.text_content(alert)) : std::nullopt, c.alert);
    EXPECT_EQ(wb.dom.text_content(wb.dom.first_by_class(wb.dom.body(), "state-badge")), "未启动");
    EXPECT_TRUE(wb.dom.disabled(wb.by_text("button", "停止")));

    const Node start_button = wb.by_text("button", "启动 Pi");
    ASSERT_FALSE(wb.dom.disabled(start_button));
    const std::size_t again = wb.start_pi("/home/me/proj", testing::k_other_epoch);
    EXPECT_EQ(wb.activity(), "Pi 已就绪");
    EXPECT_FALSE(wb.dom.first_by_class(wb.dom.body(), "host-error"));
    wb.port.push_message(again, testing::marker_message(1, "again", testing::k_other_epoch));
    EXPECT_EQ(wb.entry_texts().back(), "工具" + texts::tool_started("again"));
    EXPECT_FALSE(wb.dom.disabled(wb.dom.by_id("message-input")));
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
