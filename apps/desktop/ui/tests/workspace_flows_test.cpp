/*
 * Drives WorkspaceFlows and the resource reads against a ScriptedPort, answering each host call by
 * hand and checking the calls made, their exact JSON arguments and the page state that follows.
 * Page bundles a reactive runtime, shared page state, the port and the flows object. start_ready
 * walks a start through project_open, project_set_trust and pi_start. The tests cover start
 * arguments and failures, channel messages before the start reply, stop and exit in both orders,
 * abort, send, and file and Git reads, including answers that arrive after their scope was
 * disposed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/workspace/resource_reads.hpp"
#include "components/workspace/workspace_flows.hpp"
#include "components/workspace/workspace_texts.hpp"
#include "host/invoke.hpp"
#include "reactive/runtime.hpp"
#include "reactive/signal.hpp"
#include "support/scripted_port.hpp"
#include "workspace_stream_items.hpp"
#include "workspace_test_state.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

using app::PiRunState;

using testing::event_message;
using testing::exited_message;
using testing::k_epoch;
using testing::marker_message;
using testing::PlainPiPageState;
using Strings = std::vector<std::string>;

// Must match the id inside k_project, because the trust call is expected to carry the id taken
// from the project_open reply.
const std::string k_project_id = "project_0190f0aa-0000-7000-8000-00000000000a";
const std::string k_project =
    R"({"id":"project_0190f0aa-0000-7000-8000-00000000000a","canonicalPath":"/home/me/proj",)"
    R"("displayName":"proj","lastOpenedAt":1765500000000})";
// Used as the error text of failing replies; tests expect it verbatim in host_error.
const std::string k_failure = "本地数据操作失败，请重试并保留诊断信息。";
// Carries k_epoch, so the Ready state built from this reply compares equal to one built with
// k_epoch.
const std::string k_start_reply = std::string(R"({"processEpoch":")") + k_epoch + "\"}";

// Members are initialised in declaration order, so flows must stay after shared, port and rt,
// which it takes.
struct Page {
  reactive::Runtime rt;
  reactive::Scope app = rt.root_scope();
  std::shared_ptr<PlainPiPageState> shared = std::make_shared<PlainPiPageState>();
  PlainPiPageState& state = *shared;
  host::ScriptedPort port;
  WorkspaceFlows flows{shared, port, rt};

  // Set up front so tests can see pi_status turn to "connected" and back to "notConnected".
  Page() { state.pi_status = "notConnected"; }

  Strings commands() const {
    Strings names;
    for (const auto& call : port.calls()) names.push_back(call.command);
    return names;
  }
  // When no call waits, this records a failure and returns 9999, an index no test reaches. The
  // reply that follows then returns false instead of answering some other call.
  std::size_t pending(std::string_view command) const {
    const auto index = port.pending(command);
    EXPECT_TRUE(index) << "no " << command << " call is waiting";
    return index.value_or(9999);
  }
  // Runs a start through to Pi being ready; the pi_start call's index.
  std::size_t start_ready() {
    flows.start(true, "/home/me/proj", false);
    port.reply_value(pending("project_open"), k_project);
    port.reply_value(pending("project_set_trust"), k_project);
    const std::size_t start = pending("pi_start");
    port.reply_value(start, k_start_reply);
    EXPECT_TRUE(state.run.is<PiRunState::Ready>());
    return start;
  }
};

TEST(WorkspaceFlows, StartSendsTheExactArgumentsInOrder) {
  Page page;
  // Leading and trailing white space, including U+3000 and a tab, is trimmed, but "./" stays.
  page.flows.start(true, " \u3000/home/me/./proj\t", true);
  ASSERT_EQ(page.commands(), Strings{"project_open"});
  EXPECT_EQ(page.port.calls()[0].args_json, R"({"request":{"path":"/home/me/./proj"}})");

  page.port.reply_value(0, k_project);
  ASSERT_EQ(page.commands(), (Strings{"project_open", "project_set_trust"}));
  EXPECT_EQ(page.port.calls()[1].args_json,
            R"({"request":{"decision":"trusted","projectId":")" + k_project_id + R"("}})");
  // The project is not stored until the trust step succeeds.
  EXPECT_EQ(page.state.project, std::nullopt);

  page.port.reply_value(1, k_project);
  ASSERT_TRUE(page.state.project);
  EXPECT_EQ(page.state.project->canonical_path, "/home/me/proj");
  // pi_start uses the canonicalPath from the reply, not the typed path. The third argument of
  // start (true here) appears as decision "trusted" and projectTrusted true.
  ASSERT_EQ(page.commands(), (Strings{"project_open", "project_set_trust", "pi_start"}));
  EXPECT_EQ(page.port.calls()[2].args_json,
            R"({"request":{"executable":null,"profileDir":null,"projectTrusted":true,)"
            R"("session":{"mode":"noSave"},"workspace":"/home/me/proj"}})");

  page.port.reply_value(2, k_start_reply);
  EXPECT_EQ(page.state.run, PiRunState(PiRunState::Ready{true, false, k_epoch, 1}));
  EXPECT_EQ(page.state.pi_status, "connected");
  ASSERT_EQ(page.state.entries.size(), 1u);
  // A successful start adds exactly one entry, the started notice.
  EXPECT_EQ(page.state.entries[0].text, texts::started_notice);
}

TEST(WorkspaceFlows, UntrustedDecisionIsSentAsUntrusted) {
  Page page;
  page.flows.start(true, "/home/me/proj", false);
  page.port.reply_value(0, k_project);
  EXPECT_EQ(page.port.calls()[1].args_json,
            R"({"request":{"decision":"untrusted","projectId":")" + k_project_id + R"("}})");
  page.port.reply_value(1, k_project);
  EXPECT_NE(page.port.calls()[2].args_json.find(R"("projectTrusted":false)"), std::string::npos);
}

// failing_call 3 marks a special case: project_open answers with a value that lacks most project
// fields. The page then shows host::kFallbackMessage instead of an error text.
TEST(WorkspaceFlows, AFailureAtEachStartStepStopsTheAttempt) {
  struct Case {
    const char* name;
    std::size_t failing_call;
    bool project_stored;
    std::size_t calls_made;
  };
  const Case cases[] = {
      {"project_open fails", 0, false, 1},
      {"project_set_trust fails: the project is not stored", 1, false, 2},
      {"pi_start fails: the project stays stored", 2, true, 3},
      {"an unreadable project_open reply", 3, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.flows.start(true, "/home/me/proj", false);
    std::string shown = k_failure;
    if (c.failing_call == 3) {
      page.port.reply_value(0, R"({"id":"p"})");
      shown = std::string(host::kFallbackMessage);
    } else {
      // Every call before the failing one succeeds, so the failure comes at the chosen step.
      for (std::size_t i = 0; i < c.failing_call; ++i) page.port.reply_value(i, k_project);
      page.port.reply_error(c.failing_call, k_failure);
    }
    EXPECT_EQ(page.port.calls().size(), c.calls_made);
    EXPECT_EQ(page.state.run, PiRunState(PiRunState::Stopped{}));
    EXPECT_EQ(page.state.host_error, shown);
    EXPECT_EQ(page.state.project.has_value(), c.project_stored);
    // A failed attempt adds no notice to the entries.
    EXPECT_TRUE(page.state.entries.empty());
  }
}

TEST(WorkspaceFlows, StartIsRefusedOutsideTheDesktopShellAndWhileRunning) {
  Page page;
  // With the first argument false, start makes no host call.
  page.flows.start(false, "/home/me/proj", false);
  EXPECT_TRUE(page.port.calls().empty());
  page.start_ready();
  // While Pi is Ready, a second start adds no call.
  page.flows.start(true, "/home/me/proj", false);
  EXPECT_EQ(page.commands(), (Strings{"project_open", "project_set_trust", "pi_start"}));
}

TEST(WorkspaceFlows, ItemsBeforeTheStartReplyAreShown) {
  Page page;
  page.flows.start(true, "/home/me/proj", false);
  page.port.reply_value(0, k_project);
  page.port.reply_value(1, k_project);
  // Messages pushed on the pi_start channel before its reply are shown in order. The started
  // notice comes after them. expected_sequence ends at 3 after sequences 1 and 2.
  page.port.push_message(2, marker_message(1, "read"));
  page.port.push_message(2, event_message(2, {{"type", "agent_settled"}}));
  page.port.reply_value(2, k_start_reply);

  ASSERT_EQ(page.state.entries.size(), 3u);
  EXPECT_EQ(page.state.entries[0].text, texts::tool_started("read"));
  EXPECT_EQ(page.state.entries[1].text, texts::settled_notice);
  EXPECT_EQ(page.state.entries[2].text, texts::started_notice);
  EXPECT_EQ(page.state.run, PiRunState(PiRunState::Ready{true, false, k_epoch, 1}));
  EXPECT_EQ(page.state.stream_guard.expected_sequence, 3u);
}

// Both orders end Stopped and "notConnected". Only an exit that arrives while the stop is still
// pending produces the process_exited entry and alert. After the stop reply, the stopped notice is
// shown and the later exit adds nothing.
TEST(WorkspaceFlows, StopAndProcessExitedInBothOrders) {
  struct Case {
    const char* name;
    bool exit_first;
    Strings entries;
    std::optional<std::string> alert;
  };
  const Case cases[] = {
      {"process_exited before the pi_stop reply",
       true,
       {std::string(texts::started_notice), std::string(texts::process_exited)},
       std::string(texts::process_exited)},
      {"pi_stop reply before process_exited",
       false,
       {std::string(texts::started_notice), std::string(texts::stopped_notice)},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    const std::size_t start = page.start_ready();
    page.flows.stop();
    EXPECT_TRUE(page.state.run.is<PiRunState::Stopping>());
    const std::size_t stop = page.pending("pi_stop");
    EXPECT_EQ(page.port.calls()[stop].args_json, "{}");
    if (c.exit_first) {
      page.port.push_message(start, exited_message(1));
      page.port.reply_value(stop, R"({"stopped":true})");
    } else {
      page.port.reply_value(stop, R"({"stopped":true})");
      page.port.push_message(start, exited_message(1));
    }
    Strings texts;
    for (const auto& entry : page.state.entries) texts.push_back(entry.text);
    EXPECT_EQ(texts, c.entries);
    EXPECT_EQ(page.state.run, PiRunState(PiRunState::Stopped{}));
    EXPECT_EQ(page.state.host_error, c.alert);
    EXPECT_EQ(page.state.pi_status, "notConnected");
  }
}

TEST(WorkspaceFlows, StopFailureReturnsToReady) {
  Page page;
  page.start_ready();
  page.flows.stop();
  page.port.reply_error(page.pending("pi_stop"), k_failure);
  // A failed stop returns to the same Ready state and shows the error.
  EXPECT_EQ(page.state.run, PiRunState(PiRunState::Ready{true, false, k_epoch, 1}));
  EXPECT_EQ(page.state.host_error, k_failure);
}

TEST(WorkspaceFlows, AbortAnswers) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // none: the call fails
    std::optional<std::string> alert;
  };
  const Case cases[] = {
      {"accepted", R"({"type":"response","command":"abort","success":true})", std::nullopt},
      {"refused", R"({"type":"response","command":"abort","success":false,"error":"busy"})",
       std::string(texts::abort_refused)},
      {"call failed", std::nullopt, k_failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.start_ready();
    page.flows.abort();
    page.flows.abort();  // the button is disabled meanwhile: one request only
    const std::size_t abort = page.pending("pi_abort");
    EXPECT_EQ(page.port.calls()[abort].args_json, "{}");
    // The size check shows that the second abort made no call.
    EXPECT_EQ(page.port.calls().size(), abort + 1);
    if (c.value) {
      page.port.reply_value(abort, *c.value);
    } else {
      page.port.reply_error(abort, k_failure);
    }
    // In every case Pi stays Ready. Only the refused answer and the failed call set an alert.
    EXPECT_EQ(page.state.run, PiRunState(PiRunState::Ready{true, false, k_epoch, 1}));
    EXPECT_EQ(page.state.host_error, c.alert);
  }
}

TEST(WorkspaceFlows, SendAnswers) {
  struct Case {
    const char* name;
    std::optional<std::string> value;  // none: the call fails
    bool composer_emptied;
    bool idle_after;
    std::optional<std::string> alert;
  };
  const Case cases[] = {
      {"accepted: busy until Pi settles", R"({"success":true})", true, false, std::nullopt},
      {"refused", R"({"success":false})", false, true, std::string(texts::prompt_refused)},
      {"call failed", std::nullopt, false, true, k_failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    page.start_ready();
    const reactive::Scope composer_page = page.app.child();
    bool emptied = false;
    // The message is sent trimmed. The second send, made while the first is outstanding, must make
    // no call and never run its callback.
    page.flows.send("  写一个测试\n", composer_page.alive_token(), [&] { emptied = true; });
    page.flows.send("again", composer_page.alive_token(),
                    [&] { ADD_FAILURE() << "sent while Pi was busy"; });
    const std::size_t prompt = page.pending("pi_prompt");
    EXPECT_EQ(page.port.calls().size(), prompt + 1);
    EXPECT_EQ(page.port.calls()[prompt].args_json, R"({"request":{"message":"写一个测试"}})");
    if (c.value) {
      page.port.reply_value(prompt, *c.value);
    } else {
      page.port.reply_error(prompt, k_failure);
    }
    // The composer is emptied only when Pi accepts the prompt; refused or failed prompts keep the
    // text.
    EXPECT_EQ(emptied, c.composer_emptied);
    // get_if is dereferenced directly, so the test relies on each answer leaving Pi in Ready.
    EXPECT_EQ(page.state.run.get_if<PiRunState::Ready>()->idle, c.idle_after);
    EXPECT_EQ(page.state.host_error, c.alert);
  }
}

TEST(WorkspaceFlows, PromptAnswersAfterThePageWasLeftSpareTheOldComposer) {
  for (const bool success : {true, false}) {
    SCOPED_TRACE(success ? "accepted" : "refused");
    Page page;
    page.start_ready();
    const reactive::Scope composer_page = page.app.child();
    bool emptied = false;
    page.flows.send("hi", composer_page.alive_token(), [&] { emptied = true; });
    // Disposing the scope kills its alive token, so the answer must not run the emptying callback.
    composer_page.dispose();
    page.port.reply_value(page.pending("pi_prompt"),
                          success ? R"({"success":true})" : R"({"success":false})");
    EXPECT_FALSE(emptied);
    // The run state outlives the page and still follows the answer.
    EXPECT_EQ(page.state.run.get_if<PiRunState::Ready>()->idle, !success);
  }
}

TEST(WorkspaceResources, ReadsAndTheirOutcomes) {
  struct Case {
    const char* name;
    bool git;
    std::string command_args;
    std::optional<std::string> value;  // none: the call fails
    ResourcePanel expect;
  };
  const Strings earlier = {"kept.txt"};
  const Case cases[] = {
      {"files",
       false,
       R"({"request":{"limit":100,"projectId":")" + k_project_id + R"("}})",
       R"({"items":[{"relativePath":"a.txt"},{"relativePath":"<img src=x onerror=alert(1)>"}],)"
       R"("totalCount":250,"nextCursor":"c"})",
       {"已读取前 2 个文件；不会读取文件正文。", {"a.txt", "<img src=x onerror=alert(1)>"}}},
      {"files failure keeps the list",
       false,
       R"({"request":{"limit":100,"projectId":")" + k_project_id + R"("}})",
       std::nullopt,
       {k_failure, earlier}},
      {"git records",
       true,
       R"({"request":{"projectId":")" + k_project_id + R"("}})",
       R"({"clean":false,"records":["1 .M N... 100644 100644 100644 a b x.c","? new.c"],)"
       R"("truncated":false})",
       {"Git 有 2 条变更记录。", {"1 .M N... 100644 100644 100644 a b x.c", "? new.c"}}},
      {"clean git empties the list",
       true,
       R"({"request":{"projectId":")" + k_project_id + R"("}})",
       R"({"clean":true,"records":[],"truncated":false})",
       {"Git 工作区干净。", {}}},
      {"git failure keeps the list",
       true,
       R"({"request":{"projectId":")" + k_project_id + R"("}})",
       std::nullopt,
       {k_failure, earlier}},
  };
  // Each read sets its loading text at once, before any answer. A failure shows the error and
  // keeps the earlier list. The files text counts the items received (2), not totalCount (250).
  // Paths that look like HTML are kept as plain strings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page;
    const reactive::Scope shown = page.app.child();
    reactive::Signal<ResourcePanel> panel;
    // The signal is created inside shown's scope, so disposing shown ends it, as the last test
    // checks through alive().
    shown.run([&] { panel = page.rt.signal(ResourcePanel{"", earlier}); });
    if (c.git) {
      read_git_status(page.port, shown.alive_token(), k_project_id, panel);
      EXPECT_EQ(panel.peek().text, "正在读取 Git 状态。");
    } else {
      read_files(page.port, shown.alive_token(), k_project_id, panel);
      EXPECT_EQ(panel.peek().text, "正在读取项目文件列表。");
    }
    ASSERT_EQ(page.port.calls().size(), 1u);
    EXPECT_EQ(page.port.calls()[0].command, c.git ? "git_status" : "workspace_files");
    EXPECT_EQ(page.port.calls()[0].args_json, c.command_args);
    if (c.value) {
      page.port.reply_value(0, *c.value);
    } else {
      page.port.reply_error(0, k_failure);
    }
    EXPECT_EQ(panel.peek(), c.expect);
  }
}

TEST(WorkspaceResources, WithoutAProjectNothingIsAsked) {
  Page page;
  const reactive::Scope shown = page.app.child();
  reactive::Signal<ResourcePanel> panel;
  shown.run([&] { panel = page.rt.signal(ResourcePanel{}); });
  // Without a project id, each read shows a prompt text and makes no host call.
  read_files(page.port, shown.alive_token(), std::nullopt, panel);
  EXPECT_EQ(panel.peek().text, "请先打开项目。");
  read_git_status(page.port, shown.alive_token(), std::nullopt, panel);
  EXPECT_EQ(panel.peek().text, "请先打开项目。");
  EXPECT_TRUE(page.port.calls().empty());
}

TEST(WorkspaceResources, AnswerAfterThePageWasLeftIsDropped) {
  Page page;
  const reactive::Scope shown = page.app.child();
  reactive::Signal<ResourcePanel> panel;
  shown.run([&] { panel = page.rt.signal(ResourcePanel{}); });
  read_files(page.port, shown.alive_token(), k_project_id, panel);
  shown.dispose();
  // reply returns true because the call was still waiting. The answer is dropped because the
  // panel's scope is gone.
  EXPECT_TRUE(page.port.reply_value(0, R"({"items":[{"relativePath":"a"}]})"));
  EXPECT_FALSE(panel.alive());
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
