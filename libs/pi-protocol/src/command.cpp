/*
 * Turns a Command into the single JSON line Pi reads. The "type" comes from kCommandTypes by the
 * body's variant index, then "id" when set, then the body's own members, written by MemberWriter
 * through std::visit. Enum values map to wire texts through small name tables, which also feed
 * read_queue_mode and read_thinking_level via core::read_variant. Image objects are built in a
 * side buffer by nested writers whose failure cannot return through the visit, so MemberWriter
 * carries a flag that command_json turns into InvalidUtf8. command_line appends the line feed that
 * ends a frame.
 */
#include "zuvo/pi_protocol/command.hpp"

#include <array>
#include <span>

#include "zuvo/core/try.hpp"

namespace zuvo::pi_protocol {
namespace {

using core::VariantName;

// wire_name scans this table in order and returns the text of the first entry with the value, so
// each value should appear once.
constexpr std::array<VariantName<QueueMode>, 2> kQueueModes = {{
    {"all", QueueMode::All},
    {"one-at-a-time", QueueMode::OneAtATime},
}};

constexpr std::array<VariantName<ThinkingLevel>, 7> kThinkingLevels = {{
    {"off", ThinkingLevel::Off},
    {"minimal", ThinkingLevel::Minimal},
    {"low", ThinkingLevel::Low},
    {"medium", ThinkingLevel::Medium},
    {"high", ThinkingLevel::High},
    {"xhigh", ThinkingLevel::Xhigh},
    {"max", ThinkingLevel::Max},
}};

// The "type" texts, in the order of the alternatives of Command::Body.
constexpr std::array<std::string_view, 24> kCommandTypes = {
    "prompt",
    "steer",
    "follow_up",
    "abort",
    "get_state",
    "get_messages",
    "new_session",
    "set_model",
    "cycle_model",
    "get_available_models",
    "set_thinking_level",
    "cycle_thinking_level",
    "get_available_thinking_levels",
    "set_steering_mode",
    "set_follow_up_mode",
    "get_session_stats",
    "switch_session",
    "fork",
    "clone",
    "get_fork_messages",
    "get_entries",
    "get_tree",
    "get_last_assistant_text",
    "set_session_name",
};
// This ties the text count to the number of Body alternatives, so adding an alternative without
// its text fails to compile; it cannot check that the order matches.
static_assert(kCommandTypes.size() == std::variant_size_v<Command::Body>);

// Writes "images" as an array of {"type","data","mimeType"} objects in that order.
void write_images(core::OrderedObjectWriter& w, const std::vector<ImageContent>& images,
                  std::string& scratch, bool& failed) {
  // An empty list leaves "images" out entirely rather than writing an empty array.
  if (images.empty()) return;
  // One MemberWriter shares scratch across all its calls, so it is cleared before each array is
  // built in it.
  scratch.clear();
  scratch.push_back('[');
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (i > 0) scratch.push_back(',');
    core::OrderedObjectWriter image(scratch);
    image.string("type", images[i].type)
        .string("data", images[i].data)
        .string("mimeType", images[i].mime_type);
    // On a refused image the array is abandoned and "images" is never given to w; command_json
    // reports the flag only after w itself finishes.
    if (!image.finish()) {
      failed = true;
      return;
    }
  }
  scratch.push_back(']');
  // The finished array text goes in as the value of "images".
  w.raw("images", scratch);
}

// The variant's own members, in Pi's order, after "type" and "id".
struct MemberWriter {
  // The writer of the whole command, borrowed from command_json, which must outlive this visitor.
  core::OrderedObjectWriter& w;
  std::string scratch;
  // Set when an image object cannot be finished; members without their own overload fall to the
  // empty template below and never touch it.
  bool failed = false;

  void operator()(const Command::Prompt& c) {
    w.string("message", c.message);
    write_images(w, c.images, scratch, failed);
    // "streamingBehavior" is written only when set; absent means Pi chooses.
    if (c.streaming_behavior) w.string("streamingBehavior", wire_name(*c.streaming_behavior));
  }
  void operator()(const Command::Steer& c) {
    w.string("message", c.message);
    write_images(w, c.images, scratch, failed);
  }
  void operator()(const Command::FollowUp& c) {
    w.string("message", c.message);
    write_images(w, c.images, scratch, failed);
  }
  void operator()(const Command::NewSession& c) {
    if (c.parent_session) w.string("parentSession", *c.parent_session);
  }
  void operator()(const Command::SetModel& c) {
    w.string("provider", c.provider).string("modelId", c.model_id);
  }
  void operator()(const Command::SetThinkingLevel& c) { w.string("level", wire_name(c.level)); }
  void operator()(const Command::SetSteeringMode& c) { w.string("mode", wire_name(c.mode)); }
  void operator()(const Command::SetFollowUpMode& c) { w.string("mode", wire_name(c.mode)); }
  void operator()(const Command::SwitchSession& c) { w.string("sessionPath", c.session_path); }
  void operator()(const Command::Fork& c) { w.string("entryId", c.entry_id); }
  void operator()(const Command::GetEntries& c) {
    if (c.since) w.string("since", *c.since);
  }
  void operator()(const Command::SetSessionName& c) { w.string("name", c.name); }
  // Variants without members of their own.
  template <class T>
  void operator()(const T&) {}
};

}  // namespace

std::string_view wire_name(StreamingBehavior v) {
  // Any value other than Steer is written as "followUp".
  return v == StreamingBehavior::Steer ? "steer" : "followUp";
}

std::string_view wire_name(QueueMode v) {
  for (const auto& n : kQueueModes) {
    if (n.value == v) return n.text;
  }
  // A value missing from the table yields an empty view.
  return {};
}

std::string_view wire_name(ThinkingLevel v) {
  for (const auto& n : kThinkingLevels) {
    if (n.value == v) return n.text;
  }
  return {};
}

core::Result<QueueMode, core::RecordError> read_queue_mode(const nlohmann::json& value) {
  return core::read_variant(value, std::span<const VariantName<QueueMode>>(kQueueModes),
                            "queue mode");
}

core::Result<ThinkingLevel, core::RecordError> read_thinking_level(const nlohmann::json& value) {
  return core::read_variant(value, std::span<const VariantName<ThinkingLevel>>(kThinkingLevels),
                            "thinking level");
}

std::string_view command_type(const Command& command) {
  // index() is the alternative's position in Body, which is why kCommandTypes must follow Body's
  // order.
  return kCommandTypes[command.body.index()];
}

void set_command_id(Command& command, std::string id) { command.id = std::move(id); }

core::Result<std::string, core::JsonWriteError> command_json(const Command& command) {
  std::string out;
  core::OrderedObjectWriter w(out);
  w.string("type", command_type(command));
  // Without an id the member is left out rather than written as null.
  if (command.id) w.string("id", *command.id);
  // std::visit takes the visitor by forwarding reference, so a flag set during the visit lands in
  // members itself and is seen below.
  MemberWriter members{w, {}, false};
  std::visit(members, command.body);
  // The writer's own error is returned first; only when w finished cleanly does the image flag
  // decide the result.
  ZUVO_TRY_VOID(w.finish());
  if (members.failed) return core::err(core::JsonWriteError::InvalidUtf8);
  return out;
}

core::Result<std::string, core::JsonWriteError> command_line(const Command& command) {
  ZUVO_TRY(std::string line, command_json(command));
  // The line feed ends the frame for Pi's line reader; an Abort body without an id gives
  // {"type":"abort"} followed by it.
  line.push_back('\n');
  return line;
}

}  // namespace zuvo::pi_protocol
