/*
 * Drives the stream guard through handle_output_message and start_replied with scripted steps. It
 * checks which items reach the page, the block reason, the alert and the next expected sequence
 * number. run_script starts Pi under token 1, then plays items, start replies, protocol errors and
 * undecodable text in order. Each accepted item leaves a tool entry named after its sequence
 * number, so the entry list shows exactly what got through. A gap, a foreign epoch, a protocol
 * error or an unreadable message blocks the guard until the next start.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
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
using app::StreamGuard;

using testing::k_epoch;
using testing::k_other_epoch;
using testing::marker_message;
using testing::PlainPiPageState;
using testing::protocol_error_message;

// Used to check that accepting the highest sequence number leaves it as the expected number.
constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();

// One step of a script: an item, the pi_start reply, or an unreadable message.
struct Item {
  // epoch defaults to k_epoch, so Item{n} is an in-epoch item with sequence n.
  std::uint64_t sequence;
  std::string epoch = k_epoch;
};
// The pi_start reply, reporting the epoch of the started run.
struct StartReply {
  std::string epoch;
};
// A message that cannot be decoded.
struct Garbage {
  std::string text;
};
// terminal selects between the two protocol error texts the cases expect.
struct ProtocolError {
  std::uint64_t sequence;
  bool terminal;
};
using Step = std::variant<Item, StartReply, Garbage, ProtocolError>;

// A page that has just clicked start (token 1), alert cleared, then runs the
// steps; each accepted item leaves a tool entry naming its sequence number.
PlainPiPageState run_script(const std::vector<Step>& steps, std::uint64_t first_expected = 1) {
  PlainPiPageState state;
  state.pi_status = "notConnected";
  // The start must succeed so that the outputs below, all sent under token 1, belong to this run.
  EXPECT_TRUE(begin_start(state, true, "/w", false));
  // Overriding the first expected number lets a script begin near the top of the 64-bit range.
  state.stream_guard.expected_sequence = first_expected;
  for (const Step& step : steps) {
    if (const auto* item = std::get_if<Item>(&step)) {
      // Each item is offered with the alert cleared, so a repeated block text shows.
      state.host_error.reset();
      handle_output_message(
          state, 1, marker_message(item->sequence, std::to_string(item->sequence), item->epoch));
    } else if (const auto* reply = std::get_if<StartReply>(&step)) {
      start_replied(state, 1, reply->epoch);
    } else if (const auto* error = std::get_if<ProtocolError>(&step)) {
      handle_output_message(state, 1, protocol_error_message(error->sequence, error->terminal));
    } else {
      // Any remaining step is Garbage, whose text is sent unchanged.
      handle_output_message(state, 1, std::get<Garbage>(step).text);
    }
  }
  return state;
}

// Only texts are compared; the marker, notice and error texts already tell the entries apart.
std::vector<std::string> entry_texts(const PlainPiPageState& state) {
  std::vector<std::string> texts;
  for (const StreamEntry& entry : state.entries) texts.push_back(entry.text);
  return texts;
}

// The entry an accepted item leaves, since run_script names each marker's tool after its sequence
// number.
std::string marker(std::uint64_t sequence) { return texts::tool_started(std::to_string(sequence)); }

// The cases fix these rules. A sequence below the expected one is dropped silently. One above it
// blocks with a text naming both numbers, for example expected 2 and got 3. Once blocked, later
// items add nothing: they only put the block text back into the cleared alert, and the expected
// number stays where it was. The first epoch seen, from an item or the start reply, is adopted. A
// start reply that agrees adds the started notice, and a differing epoch blocks. A protocol error
// uses up its sequence number, adds its error entry and blocks.
TEST(StreamGuard, SequencesOfItems) {
  const std::string gap_2_3 =
      "Pi 事件序列不连续：应收到第 2 条，实际收到第 3 条。已阻止继续发送，请停止后重新启动。";
  const std::string foreign(texts::foreign_epoch);
  const std::string started(texts::started_notice);
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> entries;
    std::optional<std::string> blocked;
    // The alert after the last step.
    std::optional<std::string> alert;
    std::uint64_t expected_next;
  };
  const Case cases[] = {
      {"1,2,2,3: the repeated 2 is dropped without a word",
       {Item{1}, Item{2}, Item{2}, Item{3}},
       {marker(1), marker(2), marker(3)},
       std::nullopt,
       std::nullopt,
       4},
      {"1,3 blocks with the gap text; 2 afterwards is not accepted",
       {Item{1}, Item{3}, Item{2}},
       {marker(1)},
       gap_2_3,
       gap_2_3,
       2},
      {"a first item other than 1 is a gap",
       {Item{2}},
       {},
       "Pi 事件序列不连续：应收到第 1 条，实际收到第 2 条。已阻止继续发送，请停止后重新启动。",
       "Pi 事件序列不连续：应收到第 1 条，实际收到第 2 条。已阻止继续发送，请停止后重新启动。",
       1},
      {"items before the reply fix the epoch; the reply agrees",
       {Item{1}, Item{2}, StartReply{k_epoch}, Item{3}},
       {marker(1), marker(2), started, marker(3)},
       std::nullopt,
       std::nullopt,
       4},
      {"foreign epoch first in an item: the reply's epoch was adopted",
       {StartReply{k_epoch}, Item{1, k_other_epoch}, Item{1}},
       {started},
       foreign,
       foreign,
       1},
      {"foreign epoch first in the start reply: later items repeat the block",
       {Item{1}, StartReply{k_other_epoch}, Item{2}},
       {marker(1)},
       foreign,
       foreign,
       2},
      {"a protocol error that is not terminal blocks and shows an error entry",
       {Item{1}, ProtocolError{2, false}, Item{3}},
       {marker(1), std::string(texts::protocol_error)},
       std::string(texts::protocol_error),
       std::string(texts::protocol_error),
       3},
      {"a terminal protocol error has its own text",
       {ProtocolError{1, true}},
       {std::string(texts::protocol_error_terminal)},
       std::string(texts::protocol_error_terminal),
       std::string(texts::protocol_error_terminal),
       2},
      {"a stale protocol error is dropped like any stale item",
       {Item{1}, Item{2}, ProtocolError{1, true}, Item{3}},
       {marker(1), marker(2), marker(3)},
       std::nullopt,
       std::nullopt,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own script, so each one starts unblocked with 1 expected.
    const PlainPiPageState state = run_script(c.steps);
    EXPECT_EQ(entry_texts(state), c.entries);
    EXPECT_EQ(state.stream_guard.blocked_reason, c.blocked);
    EXPECT_EQ(state.host_error, c.alert);
    EXPECT_EQ(state.stream_guard.expected_sequence, c.expected_next);
  }
}

// Each text is rejected as a whole: not JSON, not an object, no output, a sequence that is not an
// unsigned 64-bit number, an unknown output type, a repeated key, output data the reader does not
// accept, or trailing text. Every one blocks with the unreadable text and leaves the expected
// number at 2, so the in-order Item{2} that follows is refused.
TEST(StreamGuard, AnUnreadableMessageBlocksAndLaterItemsOnlyRepeatTheText) {
  const char* const garbage[] = {
      "not json",
      "null",
      R"({"epoch":"e","sequence":2})",
      R"({"epoch":"e","sequence":"2","output":{"type":"response","data":{}}})",
      R"({"epoch":"e","sequence":-2,"output":{"type":"response","data":{}}})",
      R"({"epoch":"e","sequence":18446744073709551616,"output":{"type":"response","data":{}}})",
      R"({"epoch":"e","sequence":2,"output":{"type":"surprise","data":{}}})",
      R"({"epoch":"e","epoch":"e","sequence":2,"output":{"type":"response","data":{}}})",
      R"({"epoch":"e","sequence":2,"output":{"type":"protocol_error","data":{"diagnostic":"x"}}})",
      R"({"epoch":"e","sequence":2,"output":{"type":"event","data":{}}})",
      R"({"epoch":"e","sequence":2,"output":{"type":"response","data":{}}} trailing)",
  };
  const std::string unreadable(texts::unreadable_event);
  for (const char* text : garbage) {
    SCOPED_TRACE(text);
    const PlainPiPageState state = run_script({Item{1}, Garbage{text}, Item{2}});
    EXPECT_EQ(entry_texts(state), std::vector{marker(1)});
    EXPECT_EQ(state.stream_guard.blocked_reason, unreadable);
    EXPECT_EQ(state.host_error, unreadable);
    EXPECT_EQ(state.stream_guard.expected_sequence, 2u);
  }
}

// A start reply from another epoch keeps the run in its Ready state with that epoch and leaves
// pi_status unchanged.
TEST(StreamGuard, ForeignEpochInTheStartReplyLeavesPiBusy) {
  const PlainPiPageState state = run_script({Item{1}, StartReply{k_other_epoch}});
  EXPECT_EQ(state.run, PiRunState(PiRunState::Ready{false, false, k_other_epoch, 1}));
  // The alert waits for the next item; the runtime label shows the reason.
  EXPECT_EQ(state.host_error, std::nullopt);
  EXPECT_EQ(state.pi_status, "notConnected");
}

// Starting at k_max - 1 and accepting k_max leaves k_max as the expected number, and the guard
// stays open.
TEST(StreamGuard, TheLargestSequenceNumberStaysExpected) {
  const PlainPiPageState state = run_script({Item{k_max - 1}, Item{k_max}}, k_max - 1);
  EXPECT_EQ(entry_texts(state), (std::vector{marker(k_max - 1), marker(k_max)}));
  EXPECT_EQ(state.stream_guard.expected_sequence, k_max);
  EXPECT_FALSE(state.stream_guard.blocked());
}

// Stopping resets the guard to its default value. The next start, under token 2, accepts sequence
// 1 of a new epoch and adopts that epoch, with 2 expected next and no block reason.
TEST(StreamGuard, ARestartOpensABlockedStreamAgain) {
  PlainPiPageState state = run_script({StartReply{k_epoch}, Item{1}, Item{3}});
  ASSERT_TRUE(state.stream_guard.blocked());
  ASSERT_TRUE(begin_stop(state));
  stop_succeeded(state);
  EXPECT_EQ(state.stream_guard, StreamGuard{});

  ASSERT_TRUE(begin_start(state, true, "/w", false));
  // The second start's output arrives under token 2.
  handle_output_message(state, 2, marker_message(1, "again", k_other_epoch));
  EXPECT_EQ(state.entries.back().text, texts::tool_started("again"));
  EXPECT_EQ(state.stream_guard, (StreamGuard{2, std::string(k_other_epoch), std::nullopt}));
}

// The block stops what Pi says, not the news that it ended: the exit still
// ends the run, and the block stays until the next start.
TEST(StreamGuard, ABlockedStreamStillTakesTheExit) {
  const std::string exited(texts::process_exited);
  const std::string gap_2_3 =
      "Pi 事件序列不连续：应收到第 2 条，实际收到第 3 条。已阻止继续发送，请停止后重新启动。";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string exit_message;
    std::string blocked;
  };
  // In the last case the exit message itself causes the block, since 1 was expected and 4 arrived;
  // the exit still stops the run.
  const Case cases[] = {
      {"after a terminal protocol error",
       {StartReply{k_epoch}, ProtocolError{1, true}},
       testing::exited_message(2),
       std::string(texts::protocol_error_terminal)},
      {"after a gap", {StartReply{k_epoch}, Item{1}, Item{3}}, testing::exited_message(2), gap_2_3},
      {"after a foreign epoch",
       {StartReply{k_epoch}, Item{1, k_other_epoch}},
       testing::exited_message(1, k_other_epoch),
       std::string(texts::foreign_epoch)},
      {"after an unreadable message",
       {StartReply{k_epoch}, Garbage{"not json"}},
       testing::exited_message(1),
       std::string(texts::unreadable_event)},
      {"the exit itself comes after a gap",
       {StartReply{k_epoch}},
       testing::exited_message(4),
       "Pi 事件序列不连续：应收到第 1 条，实际收到第 4 条。已阻止继续发送，请停止后重新启动。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlainPiPageState state = run_script(c.steps);
    // The exit must add exactly one entry, the exited notice, even though the stream is blocked.
    const std::size_t entries_before = state.entries.size();
    handle_output_message(state, 1, c.exit_message);
    EXPECT_EQ(state.run, PiRunState(PiRunState::Stopped{}));
    EXPECT_EQ(state.pi_status, "notConnected");
    EXPECT_EQ(state.host_error, exited);
    ASSERT_EQ(state.entries.size(), entries_before + 1);
    EXPECT_EQ(state.entries.back().text, exited);
    // The block reason survives the exit; only the following begin_start clears it.
    EXPECT_EQ(state.stream_guard.blocked_reason, c.blocked);
    EXPECT_TRUE(begin_start(state, true, "/w", false));
    EXPECT_FALSE(state.stream_guard.blocked());
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
