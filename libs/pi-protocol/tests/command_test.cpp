/*
 * Checks how Command values are written as JSON and how the enum readers map wire texts back to
 * ThinkingLevel and QueueMode. command_json gives the object text, command_line adds one trailing
 * line feed, and set_command_id rewrites the optional id. Each golden case pairs a Command (an
 * optional id plus one body variant) with the exact expected text, so member order, omitted
 * members and escaping are all pinned byte for byte. Round trips read back through
 * core::read_json, so they rely on that reader as well.
 */
#include "zuvo/pi_protocol/command.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "zuvo/core/json_reader.hpp"

namespace zuvo::pi_protocol {
namespace {

using C = Command;
// Only its exact echo in the output is checked.
constexpr const char* kId = "0190b6e4-7c3a-7d2e-9f41-5b8c2a1d0e33";

// One row of the golden table: name feeds SCOPED_TRACE so a failure names its row, and json is the
// full expected output of command_json for command.
struct GoldenCase {
  const char* name;
  Command command;
  const char* json;
};

// The expected texts fix the member order: type, then id when present, then the body members. An
// empty images list and an unset streamingBehavior, parentSession or since are left out rather
// than written as empty or null.
TEST(CommandJson, EveryVariantInPiMemberOrder) {
  // Reused by several rows; each image is written with its own type, data and mimeType members, in
  // that order.
  const ImageContent image{"image", "aGk=", "image/png"};
  const GoldenCase cases[] = {
      {"prompt_from_pi_prompt",
       {kId, C::Prompt{"hi", {}, std::nullopt}},
       R"({"type":"prompt","id":"0190b6e4-7c3a-7d2e-9f41-5b8c2a1d0e33","message":"hi"})"},
      {"prompt_without_id",
       {std::nullopt, C::Prompt{"hi", {}, std::nullopt}},
       R"({"type":"prompt","message":"hi"})"},
      {"prompt_full",
       {"r", C::Prompt{"hi", {image, image}, StreamingBehavior::FollowUp}},
       R"({"type":"prompt","id":"r","message":"hi","images":[{"type":"image","data":"aGk=","mimeType":"image/png"},)"
       R"({"type":"image","data":"aGk=","mimeType":"image/png"}],"streamingBehavior":"followUp"})"},
      {"prompt_streaming_steer",
       {"r", C::Prompt{"m", {}, StreamingBehavior::Steer}},
       R"({"type":"prompt","id":"r","message":"m","streamingBehavior":"steer"})"},
      {"prompt_white_space_unchanged",
       {"r", C::Prompt{"  hi \t", {}, std::nullopt}},
       R"({"type":"prompt","id":"r","message":"  hi \t"})"},
      {"steer",
       {"r", C::Steer{"s", {image}}},
       R"({"type":"steer","id":"r","message":"s","images":[{"type":"image","data":"aGk=","mimeType":"image/png"}]})"},
      {"steer_no_images", {"r", C::Steer{"s", {}}}, R"({"type":"steer","id":"r","message":"s"})"},
      {"follow_up", {"r", C::FollowUp{"f", {}}}, R"({"type":"follow_up","id":"r","message":"f"})"},
      {"abort_without_id", {std::nullopt, C::Abort{}}, R"({"type":"abort"})"},
      {"abort",
       {kId, C::Abort{}},
       R"({"type":"abort","id":"0190b6e4-7c3a-7d2e-9f41-5b8c2a1d0e33"})"},
      {"get_state", {"r", C::GetState{}}, R"({"type":"get_state","id":"r"})"},
      {"get_messages", {"r", C::GetMessages{}}, R"({"type":"get_messages","id":"r"})"},
      {"new_session_without_parent", {"r", C::NewSession{}}, R"({"type":"new_session","id":"r"})"},
      {"new_session_with_parent",
       {"r", C::NewSession{"/s/a.jsonl"}},
       R"({"type":"new_session","id":"r","parentSession":"/s/a.jsonl"})"},
      {"set_model",
       {"r", C::SetModel{"p", "m"}},
       R"({"type":"set_model","id":"r","provider":"p","modelId":"m"})"},
      {"cycle_model", {"r", C::CycleModel{}}, R"({"type":"cycle_model","id":"r"})"},
      {"get_available_models",
       {"r", C::GetAvailableModels{}},
       R"({"type":"get_available_models","id":"r"})"},
      {"set_thinking_level_xhigh",
       {"r", C::SetThinkingLevel{ThinkingLevel::Xhigh}},
       R"({"type":"set_thinking_level","id":"r","level":"xhigh"})"},
      {"cycle_thinking_level",
       {"r", C::CycleThinkingLevel{}},
       R"({"type":"cycle_thinking_level","id":"r"})"},
      {"get_available_thinking_levels",
       {"r", C::GetAvailableThinkingLevels{}},
       R"({"type":"get_available_thinking_levels","id":"r"})"},
      {"set_steering_mode",
       {"r", C::SetSteeringMode{QueueMode::OneAtATime}},
       R"({"type":"set_steering_mode","id":"r","mode":"one-at-a-time"})"},
      {"set_follow_up_mode",
       {"r", C::SetFollowUpMode{QueueMode::All}},
       R"({"type":"set_follow_up_mode","id":"r","mode":"all"})"},
      {"get_session_stats",
       {"r", C::GetSessionStats{}},
       R"({"type":"get_session_stats","id":"r"})"},
      {"switch_session",
       {"r", C::SwitchSession{"/s/b.jsonl"}},
       R"({"type":"switch_session","id":"r","sessionPath":"/s/b.jsonl"})"},
      {"fork", {"r", C::Fork{"e1"}}, R"({"type":"fork","id":"r","entryId":"e1"})"},
      {"clone", {"r", C::Clone{}}, R"({"type":"clone","id":"r"})"},
      {"get_fork_messages",
       {"r", C::GetForkMessages{}},
       R"({"type":"get_fork_messages","id":"r"})"},
      {"get_entries_without_since", {"r", C::GetEntries{}}, R"({"type":"get_entries","id":"r"})"},
      {"get_entries_since",
       {"r", C::GetEntries{"e9"}},
       R"({"type":"get_entries","id":"r","since":"e9"})"},
      {"get_tree", {"r", C::GetTree{}}, R"({"type":"get_tree","id":"r"})"},
      {"get_last_assistant_text",
       {"r", C::GetLastAssistantText{}},
       R"({"type":"get_last_assistant_text","id":"r"})"},
      {"set_session_name",
       {"r", C::SetSessionName{"名字"}},
       R"({"type":"set_session_name","id":"r","name":"名字"})"},
  };
  // Holds one counter per alternative of Command::Body and is sized from std::variant_size_v.
  // Adding a variant without a golden case therefore fails the check loop below instead of going
  // unnoticed.
  std::size_t variants_seen[std::variant_size_v<Command::Body>] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole strings are compared, so any extra member, reordering or whitespace fails the case.
    EXPECT_EQ(command_json(c.command).value(), c.json);
    // index() is the position of the active alternative, so a C::Prompt body counts toward the
    // Prompt slot whether or not it has an id.
    ++variants_seen[c.command.body.index()];
  }
  for (std::size_t i = 0; i < std::size(variants_seen); ++i) {
    EXPECT_GT(variants_seen[i], 0u) << "no golden case for variant " << i;
  }
}

// The message mixes line feed, CR, tab, quote, backslash, a C0 control, DEL, U+2028 and CJK text.
// The only raw line feed in the output must be the terminator.
TEST(CommandLine, EndsInTheOnlyRawLineFeed) {
  const Command prompt{
      "r", C::Prompt{"line one\nline two\r\n\t\"q\" \\ \x01 \x7F \u2028 你好", {}, std::nullopt}};
  const std::string line = command_line(prompt).value();
  EXPECT_EQ(line,
            "{\"type\":\"prompt\",\"id\":\"r\",\"message\":\"line one\\nline two\\r\\n\\t\\\"q\\\" "
            "\\\\ \\u0001 \x7F \u2028 你好\"}\n");
  // Exactly one line feed, the final one, so a reader that splits on line feeds sees one frame.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // No raw CR either, so a reader that strips a trailing CR cannot cut into the message.
  EXPECT_EQ(line.find('\r'), std::string::npos);
  // The text reads back to the same message.
  const auto back = core::read_json(std::string_view(line).substr(0, line.size() - 1));
  EXPECT_EQ((*back).at("message"), std::get<C::Prompt>(prompt.body).message);
}

// Invalid UTF-8 in the message, in image data or in the id makes command_line return an error
// value instead of writing bytes. 0xFF never occurs in UTF-8, and 0xC3 is a lead byte with no
// continuation.
TEST(CommandLine, InvalidUtf8IsAnErrorValue) {
  EXPECT_FALSE(command_line({"r", C::Prompt{"bad \xFF", {}, std::nullopt}}).ok());
  EXPECT_FALSE(command_line({"r", C::Steer{"ok", {{"image", "\xC3", "image/png"}}}}).ok());
  EXPECT_FALSE(command_line({"\xFF", C::Abort{}}).ok());
}

// set_command_id sets the id both when none was present and when one was, and leaves the body
// members as they were.
TEST(SetCommandId, ReplacesTheIdOfAnyVariant) {
  Command abort{std::nullopt, C::Abort{}};
  set_command_id(abort, kId);
  EXPECT_EQ(command_json(abort).value(),
            R"({"type":"abort","id":"0190b6e4-7c3a-7d2e-9f41-5b8c2a1d0e33"})");
  Command fork{"old", C::Fork{"e"}};
  set_command_id(fork, "new");
  EXPECT_EQ(command_json(fork).value(), R"({"type":"fork","id":"new","entryId":"e"})");
}

// Both readers get every text. A thinking-level text must be refused by read_queue_mode with
// UnknownVariant, and a queue-mode text by read_thinking_level. Near misses in case, hyphenation
// or separator are refused by both, and non-string values give WrongType.
TEST(EnumReaders, AcceptOnlyTheExactWireTexts) {
  // Every fixture is valid JSON, so only the readers' results can fail here, not the parse.
  const auto json = [](const char* text) { return core::read_json(text).value(); };
  const struct {
    const char* text;
    std::optional<ThinkingLevel> level;
    std::optional<QueueMode> mode;
    core::RecordErrorKind refusal;
  } cases[] = {
      {R"("off")", ThinkingLevel::Off, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("minimal")", ThinkingLevel::Minimal, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("low")", ThinkingLevel::Low, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("medium")", ThinkingLevel::Medium, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("high")", ThinkingLevel::High, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("xhigh")", ThinkingLevel::Xhigh, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("max")", ThinkingLevel::Max, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("all")", std::nullopt, QueueMode::All, core::RecordErrorKind::UnknownVariant},
      {R"("one-at-a-time")", std::nullopt, QueueMode::OneAtATime,
       core::RecordErrorKind::UnknownVariant},
      {R"("High")", std::nullopt, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("x-high")", std::nullopt, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("one_at_a_time")", std::nullopt, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {R"("oneAtATime")", std::nullopt, std::nullopt, core::RecordErrorKind::UnknownVariant},
      {"1", std::nullopt, std::nullopt, core::RecordErrorKind::WrongType},
      {"null", std::nullopt, std::nullopt, core::RecordErrorKind::WrongType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto level = read_thinking_level(json(c.text));
    const auto mode = read_queue_mode(json(c.text));
    if (c.level) {
      EXPECT_EQ(level.value(), *c.level);
      // wire_name must return the accepted text. The substr strips the surrounding quotes:
      // "\"xhigh\"" has length 7, so substr(1, 5) gives xhigh.
      EXPECT_EQ(wire_name(*c.level), std::string_view(c.text).substr(1, strlen(c.text) - 2));
    } else {
      EXPECT_EQ(level.error().kind, c.refusal);
    }
    if (c.mode) {
      EXPECT_EQ(mode.value(), *c.mode);
    } else {
      EXPECT_EQ(mode.error().kind, c.refusal);
    }
  }
  // The refusal names the text received and the accepted ones.
  const auto refused = read_queue_mode(json(R"("one_at_a_time")"));
  // The backticks around the rejected text and around the accepted list are part of the checked
  // message format.
  EXPECT_NE(refused.error().message.find("`one_at_a_time`"), std::string::npos);
  EXPECT_NE(refused.error().message.find("`all` or `one-at-a-time`"), std::string::npos);
}

}  // namespace
}  // namespace zuvo::pi_protocol
