/*
 * Drives the Pi run-state rules of the workspace page through a plain page record. Each test sets
 * up a PlainPiPageState and calls one of three kinds of handler: click handlers (begin_start,
 * begin_stop, begin_abort, begin_send), reply and failure handlers, or the output and event
 * handlers. It then compares run state, alert text, stream guard, Pi status and stream entries
 * with what is expected. Answers are matched against the start token held in the run state, so an
 * answer for an attempt that is no longer current must leave every field as it was. SCOPED_TRACE
 * tags each table row so a failing check names its case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "components/workspace/pi_controls.hpp"
#include "components/workspace/stream_handler.hpp"
#include "components/workspace/workspace_texts.hpp"
#include "workspace_stream_items.hpp"
#include "workspace_test_state.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

using app::PiRunState;
using app::StreamEntry;
using app::StreamEntryKind;
using app::StreamGuard;

using testing::exited_message;
using testing::k_epoch;
using testing::k_other_epoch;
using testing::PlainPiPageState;
using Ready = PiRunState::Ready;
using Stopping = PiRunState::Stopping;
using Starting = PiRunState::Starting;
using Stopped = PiRunState::Stopped;
using Kind = StreamEntryKind;

// A standing alert put up by the fixtures, so each case shows whether a handler clears it,
// replaces it or keeps it.
const std::string k_alert = "earlier alert";
// Failure text handed to the failure handlers; the cases expect it to land unchanged in
// host_error.
const std::string k_failure = "本地数据操作失败，请重试并保留诊断信息。";

// A page whose host snapshot is Ready (so "piStatus" follows starts and
// stops), with an alert showing and the guard part-way through a process.
PlainPiPageState page(PiRunState run) {
  PlainPiPageState state;
  state.run = std::move(run);
  // Token 7 matches the token in the run states the tables build, so answers carrying 7 count as
  // current and the next start click takes 8.
  state.last_token = 7;
  // The guard expects sequence 5 of k_epoch and is not blocked; mid_guard() rebuilds this exact
  // value so cases can assert it was left alone.
  state.stream_guard = StreamGuard{5, std::string(k_epoch), std::nullopt};
  state.host_error = k_alert;
  // Giving pi_status a value engages it, which PlainPiPageState::set_pi_status needs before it
  // records any later status.
  state.pi_status = "notConnected";
  return state;
}

// Same page with a chosen guard, for example a default StreamGuard so that a start reply has an
// epoch to adopt.
PlainPiPageState page_with_guard(PiRunState run, StreamGuard guard) {
  PlainPiPageState state = page(std::move(run));
  state.stream_guard = std::move(guard);
  return state;
}

// The observable outcome of one case; the loop compares every field, including those the action
// should not touch.
struct Expect {
  PiRunState run;
  std::optional<std::string> host_error;
  StreamGuard guard;
  std::string pi_status;
  std::vector<StreamEntry> entries;
};

// Equal to the guard page() installs, used wherever a case expects the guard untouched.
StreamGuard mid_guard() { return StreamGuard{5, std::string(k_epoch), std::nullopt}; }
// Ids in expected entries start at 1 because every fixture page starts with no entries and
// last_entry_id 0.
StreamEntry entry(std::uint64_t id, Kind kind, std::string_view text) {
  return StreamEntry{id, std::string(text), kind};
}

// Feeds an agent_settled event through handle_event, the same route the output handlers use for
// events.
void settle(PiPageState& state) { handle_event(state, {{"type", "agent_settled"}}); }

TEST(WorkspaceRunState, EveryTransitionOfTheTable) {
  struct Case {
    const char* name;
    PlainPiPageState before;
    std::function<void(PlainPiPageState&)> act;
    Expect expect;
  };
  // Ready values are built in the order idle, abort flag, epoch, token, the order PrintTo prints
  // them; "busy" means idle is false.
  const Ready ready_idle{true, false, k_epoch, 7};
  const Ready ready_busy{false, false, k_epoch, 7};
  const Ready ready_aborting{false, true, k_epoch, 7};
  // Stopping keeps the idle flag, epoch and token of the Ready it came from; this one stops a busy
  // process.
  const Stopping stopping{false, k_epoch, 7};

  // Worked examples: the first case starts from last_token 7, so begin_start yields Starting{8}
  // and a default guard. The process_exited cases feed sequence 5 to a guard expecting 5, and it
  // then expects 6 with its epoch kept rather than being reset.
  const Case cases[] = {
      {"start click takes a new token, resets the guard and clears the alert",
       page(Stopped{}),
       [](auto& s) { ASSERT_TRUE(begin_start(s, true, "/w", false)); },
       {Starting{8}, std::nullopt, StreamGuard{}, "notConnected", {}}},
      {"start click outside the desktop shell does nothing",
       page(Stopped{}),
       [](auto& s) { EXPECT_FALSE(begin_start(s, false, "/w", false)); },
       {Stopped{}, k_alert, mid_guard(), "notConnected", {}}},
      {"start click while Pi runs does nothing",
       page(ready_idle),
       [](auto& s) { EXPECT_FALSE(begin_start(s, true, "/w", false)); },
       {ready_idle, k_alert, mid_guard(), "notConnected", {}}},
      {"failure of the current attempt stops and shows the text",
       page(Starting{7}),
       [](auto& s) { start_failed(s, 7, k_failure); },
       {Stopped{}, k_failure, mid_guard(), "notConnected", {}}},
      {"reply whose epoch is adopted makes Pi ready and idle",
       page_with_guard(Starting{7}, StreamGuard{}),
       [](auto& s) { start_replied(s, 7, k_epoch); },
       {ready_idle,
        k_alert,
        StreamGuard{1, std::string(k_epoch), std::nullopt},
        "connected",
        {entry(1, Kind::notice, texts::started_notice)}}},
      {"reply with the epoch items already fixed is accepted",
       page(Starting{7}),
       [](auto& s) { start_replied(s, 7, k_epoch); },
       {ready_idle,
        k_alert,
        mid_guard(),
        "connected",
        {entry(1, Kind::notice, texts::started_notice)}}},
      {"reply with a foreign epoch blocks and leaves Pi busy, alert untouched",
       page(Starting{7}),
       [](auto& s) { start_replied(s, 7, k_other_epoch); },
       {Ready{false, false, k_other_epoch, 7},
        k_alert,
        StreamGuard{5, std::string(k_epoch), std::string(texts::foreign_epoch)},
        "notConnected",
        {}}},
      {"stop click keeps idle, epoch and token and clears the alert",
       page(ready_idle),
       [](auto& s) { EXPECT_TRUE(begin_stop(s)); },
       {Stopping{true, k_epoch, 7}, std::nullopt, mid_guard(), "notConnected", {}}},
      {"stop click drops the abort flag",
       page(ready_aborting),
       [](auto& s) { EXPECT_TRUE(begin_stop(s)); },
       {Stopping{false, k_epoch, 7}, std::nullopt, mid_guard(), "notConnected", {}}},
      {"stop click while starting does nothing",
       page(Starting{7}),
       [](auto& s) { EXPECT_FALSE(begin_stop(s)); },
       {Starting{7}, k_alert, mid_guard(), "notConnected", {}}},
      {"stop success stops, resets the guard and says so",
       page(stopping),
       [](auto& s) { stop_succeeded(s); },
       {Stopped{},
        k_alert,
        StreamGuard{},
        "notConnected",
        {entry(1, Kind::notice, texts::stopped_notice)}}},
      {"stop failure returns to Ready without abort flag",
       page(stopping),
       [](auto& s) { stop_failed(s, k_failure); },
       {ready_busy, k_failure, mid_guard(), "notConnected", {}}},
      {"a stop refused because the host runs no Pi stops",
       [&] {
         // Pi is reported connected beforehand so the case shows that a refusal carrying
         // texts::pi_not_started stops the page and sets the status back to "notConnected". An
         // ordinary stop failure returns to Ready instead.
         PlainPiPageState connected = page(stopping);
         connected.pi_status = "connected";
         return connected;
       }(),
       [](auto& s) { stop_failed(s, std::string(texts::pi_not_started)); },
       {Stopped{}, std::string(texts::pi_not_started), mid_guard(), "notConnected", {}}},
      {"abort click raises the flag and clears the alert",
       page(ready_busy),
       [](auto& s) { EXPECT_TRUE(begin_abort(s)); },
       {ready_aborting, std::nullopt, mid_guard(), "notConnected", {}}},
      {"abort click is allowed while idle",
       page(ready_idle),
       [](auto& s) { EXPECT_TRUE(begin_abort(s)); },
       {Ready{true, true, k_epoch, 7}, std::nullopt, mid_guard(), "notConnected", {}}},
      {"second abort click while one is under way does nothing",
       page(ready_aborting),
       [](auto& s) { EXPECT_FALSE(begin_abort(s)); },
       {ready_aborting, k_alert, mid_guard(), "notConnected", {}}},
      {"abort accepted clears the flag and leaves Pi busy",
       page(ready_aborting),
       [](auto& s) { abort_replied(s, true); },
       {ready_busy, k_alert, mid_guard(), "notConnected", {}}},
      {"abort refused clears the flag and says so",
       page(ready_aborting),
       [](auto& s) { abort_replied(s, false); },
       {ready_busy, std::string(texts::abort_refused), mid_guard(), "notConnected", {}}},
      {"abort call failure clears the flag and shows the text",
       page(ready_aborting),
       [](auto& s) { abort_failed(s, k_failure); },
       {ready_busy, k_failure, mid_guard(), "notConnected", {}}},
      {"abort failure after a stop began only shows the text",
       page(stopping),
       [](auto& s) { abort_failed(s, k_failure); },
       {stopping, k_failure, mid_guard(), "notConnected", {}}},
      {"prompt sent makes Pi busy and clears the alert",
       page(ready_idle),
       [](auto& s) { EXPECT_EQ(begin_send(s, "  你好  "), "你好"); },
       {ready_busy, std::nullopt, mid_guard(), "notConnected", {}}},
      {"prompt refused makes Pi idle again",
       page(ready_busy),
       [](auto& s) { EXPECT_FALSE(prompt_replied(s, false)); },
       {ready_idle, std::string(texts::prompt_refused), mid_guard(), "notConnected", {}}},
      {"prompt accepted keeps Pi busy and empties the composer",
       page(ready_busy),
       [](auto& s) { EXPECT_TRUE(prompt_replied(s, true)); },
       {ready_busy, k_alert, mid_guard(), "notConnected", {}}},
      {"prompt call failure makes Pi idle again",
       page(ready_busy),
       [](auto& s) { prompt_failed(s, k_failure); },
       {ready_idle, k_failure, mid_guard(), "notConnected", {}}},
      {"agent_settled makes Pi idle and ends the abort request",
       page(ready_aborting),
       settle,
       {ready_idle,
        k_alert,
        mid_guard(),
        "notConnected",
        {entry(1, Kind::notice, texts::settled_notice)}}},
      {"agent_settled while stopping only adds the notice",
       page(stopping),
       settle,
       {stopping,
        k_alert,
        mid_guard(),
        "notConnected",
        {entry(1, Kind::notice, texts::settled_notice)}}},
      {"process_exited while starting stops without resetting the guard",
       page(Starting{7}),
       [](auto& s) { handle_output_message(s, 7, exited_message(5)); },
       {Stopped{},
        std::string(texts::process_exited),
        StreamGuard{6, std::string(k_epoch), std::nullopt},
        "notConnected",
        {entry(1, Kind::error, texts::process_exited)}}},
      {"process_exited while ready",
       page(ready_idle),
       [](auto& s) {
         // Marked connected first so the case shows the exit setting the status back to
         // "notConnected".
         s.pi_status = "connected";
         handle_output_message(s, 7, exited_message(5));
       },
       {Stopped{},
        std::string(texts::process_exited),
        StreamGuard{6, std::string(k_epoch), std::nullopt},
        "notConnected",
        {entry(1, Kind::error, texts::process_exited)}}},
      {"process_exited while stopping",
       page(stopping),
       [](auto& s) { handle_output_message(s, 7, exited_message(5)); },
       {Stopped{},
        std::string(texts::process_exited),
        StreamGuard{6, std::string(k_epoch), std::nullopt},
        "notConnected",
        {entry(1, Kind::error, texts::process_exited)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the table is const and each case must start from its own untouched state.
    PlainPiPageState state = c.before;
    c.act(state);
    // Every field is checked on every case, so a side effect the case does not mention still fails
    // it.
    EXPECT_EQ(state.run, c.expect.run);
    EXPECT_EQ(state.host_error, c.expect.host_error);
    EXPECT_EQ(state.stream_guard, c.expect.guard);
    EXPECT_EQ(state.pi_status, c.expect.pi_status);
    EXPECT_EQ(state.entries, c.expect.entries);
  }
}

// The only state that may send is an idle Ready with no abort under way and an open guard, and the
// text must still be non-empty after trimming. Each refusal returns nullopt and leaves both run
// state and alert unchanged.
TEST(WorkspaceRunState, PromptIsNotSentUnlessPiCanTakeIt) {
  struct Case {
    const char* name;
    PiRunState run;
    bool blocked;
    std::string text;
  };
  const Case cases[] = {
      {"stopped", Stopped{}, false, "hi"},
      {"starting", Starting{7}, false, "hi"},
      {"busy", Ready{false, false, k_epoch, 7}, false, "hi"},
      {"abort under way", Ready{true, true, k_epoch, 7}, false, "hi"},
      {"stream blocked", Ready{true, false, k_epoch, 7}, true, "hi"},
      {"stopping", Stopping{true, k_epoch, 7}, false, "hi"},
      {"only white space, ideographic space included", Ready{true, false, k_epoch, 7}, false,
       " \t\n\u3000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainPiPageState state = page(c.run);
    // The blocked row is an otherwise sendable Ready, so the guard's blocked reason alone is what
    // refuses the send.
    if (c.blocked) state.stream_guard.blocked_reason = std::string(texts::protocol_error);
    EXPECT_EQ(begin_send(state, c.text), std::nullopt);
    EXPECT_EQ(state.run, c.run);
    EXPECT_EQ(state.host_error, k_alert);
  }
}

// The token counts up from max-1 to max. After a failure returns the page to Stopped, the next
// start gets max again instead of wrapping to 0.
TEST(WorkspaceRunState, StartTokensCountUpAndSaturate) {
  PlainPiPageState state = page(Stopped{});
  state.last_token = std::numeric_limits<std::uint64_t>::max() - 1;
  ASSERT_EQ(begin_start(state, true, "/w", true)->token, std::numeric_limits<std::uint64_t>::max());
  // Failing the current attempt, max, is what returns the page to Stopped so a second start click
  // is accepted.
  start_failed(state, std::numeric_limits<std::uint64_t>::max(), k_failure);
  ASSERT_EQ(begin_start(state, true, "/w", true)->token, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(state.last_token, std::numeric_limits<std::uint64_t>::max());
}

// The attempt carries the path with surrounding white space trimmed, U+3000 included, plus the
// flag given at the click; its token 8 follows last_token 7.
TEST(WorkspaceRunState, StartFixesTheTrimmedPathAndTrustAtTheClick) {
  PlainPiPageState state = page(Stopped{});
  const auto attempt = begin_start(state, true, "\u3000 /home/me/proj \t", true);
  ASSERT_TRUE(attempt);
  EXPECT_EQ(*attempt, (StartAttempt{8, "/home/me/proj", true}));
  EXPECT_EQ(state.last_token, 8u);
}

// Late answers of an attempt that is no longer current change nothing.
TEST(WorkspaceRunState, StaleStartRepliesAndFailuresAreDropped) {
  // before_late_answer reaches a state where attempt 8 is no longer current; late_answer then
  // delivers a reply or failure for token 8.
  struct Case {
    const char* name;
    std::function<void(PlainPiPageState&)> before_late_answer;
    std::function<void(PlainPiPageState&)> late_answer;
  };
  // Attempt 8 loses its process (exit pushed before the reply), then either
  // the user starts anew, or also stops that newer process.
  const auto first_attempt_exited = [](PlainPiPageState& s) {
    // Token 8 because page() leaves last_token at 7.
    ASSERT_EQ(begin_start(s, true, "/w", false)->token, 8u);
    // The exit arrives while the page is still Starting{8}, before any start reply, and stops the
    // page.
    handle_output_message(s, 8, exited_message(1));
    ASSERT_TRUE(s.run.is<Stopped>());
  };
  const auto newer_attempt_starting = [=](PlainPiPageState& s) {
    first_attempt_exited(s);
    ASSERT_EQ(begin_start(s, true, "/w", false)->token, 9u);
  };
  const auto newer_attempt_stopped = [=](PlainPiPageState& s) {
    newer_attempt_starting(s);
    // The reply moves attempt 9 to Ready, which begin_stop needs; stop_succeeded then brings the
    // page back to Stopped.
    start_replied(s, 9, k_other_epoch);
    ASSERT_TRUE(begin_stop(s));
    stop_succeeded(s);
    ASSERT_TRUE(s.run.is<Stopped>());
  };
  const auto late_reply = [](PlainPiPageState& s) { start_replied(s, 8, k_epoch); };
  const auto late_failure = [](PlainPiPageState& s) { start_failed(s, 8, k_failure); };
  const Case cases[] = {
      {"pi_start reply after a newer attempt began", newer_attempt_starting, late_reply},
      {"failure after a newer attempt began", newer_attempt_starting, late_failure},
      {"pi_start reply after a stop", newer_attempt_stopped, late_reply},
      {"failure after a stop", newer_attempt_stopped, late_failure},
      {"pi_start reply after the process exited", first_attempt_exited, late_reply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainPiPageState state = page_with_guard(Stopped{}, StreamGuard{});
    c.before_late_answer(state);
    // Snapshot taken after the setup, so the checks prove the late answer by itself changed
    // nothing.
    const PlainPiPageState before = state;
    c.late_answer(state);
    EXPECT_EQ(state.run, before.run);
    EXPECT_EQ(state.host_error, before.host_error);
    EXPECT_EQ(state.stream_guard, before.stream_guard);
    EXPECT_EQ(state.entries, before.entries);
    // Attempt 8 is stale in every case, which is the condition under which its answers are
    // dropped.
    EXPECT_FALSE(start_is_current(state, 8));
  }
}

// The exit arrives after the stop click but before the stop reply. It stops the page, shows the
// exit text and moves the guard from 5 to 6, so the later stop_succeeded finds Stopped and adds
// nothing.
TEST(WorkspaceRunState, ProcessExitedBeforeTheStopReplyLeavesTheReplyNothingToDo) {
  PlainPiPageState state = page(Ready{true, false, k_epoch, 7});
  state.pi_status = "connected";
  ASSERT_TRUE(begin_stop(state));
  handle_output_message(state, 7, exited_message(5));
  stop_succeeded(state);

  EXPECT_EQ(state.run, PiRunState(Stopped{}));
  EXPECT_EQ(state.host_error, std::string(texts::process_exited));
  EXPECT_EQ(state.pi_status, "notConnected");
  // No "stopped" notice and no guard reset: the reply found Stopped.
  EXPECT_EQ(state.entries, (std::vector{entry(1, Kind::error, texts::process_exited)}));
  EXPECT_EQ(state.stream_guard, (StreamGuard{6, std::string(k_epoch), std::nullopt}));
}

// Here the stop reply comes first: the guard is reset and the stopped notice shown. The exit item
// of token 7 then reaches a Stopped page.
TEST(WorkspaceRunState, ProcessExitedAfterTheStopReplyIsNotRead) {
  PlainPiPageState state = page(Ready{true, false, k_epoch, 7});
  ASSERT_TRUE(begin_stop(state));
  stop_succeeded(state);
  // The exit item of the stopped process reaches a Stopped page and is dropped
  // before it is read.
  handle_output_message(state, 7, exited_message(6));

  EXPECT_EQ(state.run, PiRunState(Stopped{}));
  // Empty because begin_stop cleared the alert and the dropped exit set nothing.
  EXPECT_EQ(state.host_error, std::nullopt);
  EXPECT_EQ(state.entries, (std::vector{entry(1, Kind::notice, texts::stopped_notice)}));
  EXPECT_EQ(state.stream_guard, StreamGuard{});
}

// The exit already stopped the page, so the late stop failure does not return it to Ready; it only
// replaces the alert.
TEST(WorkspaceRunState, StopFailureAfterTheProcessExitedOnlyShowsTheText) {
  PlainPiPageState state = page(Ready{true, false, k_epoch, 7});
  ASSERT_TRUE(begin_stop(state));
  handle_output_message(state, 7, exited_message(5));
  stop_failed(state, k_failure);
  EXPECT_EQ(state.run, PiRunState(Stopped{}));
  EXPECT_EQ(state.host_error, k_failure);
}

// Output tagged with token 7 while the page is Stopped or holds token 8 must leave guard, alert,
// run state and entries exactly as they were.
TEST(WorkspaceRunState, OutputOfAnotherAttemptIsDroppedUnread) {
  struct Case {
    const char* name;
    PiRunState run;
  };
  const Case cases[] = {
      {"stopped", Stopped{}},
      {"a newer attempt is starting", Starting{8}},
      {"a newer process runs", Ready{true, false, k_epoch, 8}},
      {"a newer process is stopping", Stopping{true, k_epoch, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainPiPageState state = page(c.run);
    // Not even read: garbage would otherwise block the stream.
    handle_output_message(state, 7, "garbage");
    // A well-formed exit for the stale token is dropped just like the garbage line above.
    handle_output_message(state, 7, exited_message(5));
    EXPECT_EQ(state.run, c.run);
    EXPECT_EQ(state.stream_guard, mid_guard());
    EXPECT_EQ(state.host_error, k_alert);
    EXPECT_TRUE(state.entries.empty());
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
