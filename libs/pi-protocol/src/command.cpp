#include "zuvo/pi_protocol/command.hpp"

#include <array>
#include <span>

namespace zuvo::pi_protocol {
namespace {

using core::VariantName;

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

template <class T>
struct Tag;
#define ZUVO_COMMAND_TYPE(Variant, text)           \
  template <>                                      \
  struct Tag<Command::Variant> {                   \
    static constexpr std::string_view type = text; \
  };
ZUVO_COMMAND_TYPE(Prompt, "prompt")
ZUVO_COMMAND_TYPE(Steer, "steer")
ZUVO_COMMAND_TYPE(FollowUp, "follow_up")
ZUVO_COMMAND_TYPE(Abort, "abort")
ZUVO_COMMAND_TYPE(GetState, "get_state")
ZUVO_COMMAND_TYPE(GetMessages, "get_messages")
ZUVO_COMMAND_TYPE(NewSession, "new_session")
ZUVO_COMMAND_TYPE(SetModel, "set_model")
ZUVO_COMMAND_TYPE(CycleModel, "cycle_model")
ZUVO_COMMAND_TYPE(GetAvailableModels, "get_available_models")
ZUVO_COMMAND_TYPE(SetThinkingLevel, "set_thinking_level")
ZUVO_COMMAND_TYPE(CycleThinkingLevel, "cycle_thinking_level")
ZUVO_COMMAND_TYPE(GetAvailableThinkingLevels, "get_available_thinking_levels")
ZUVO_COMMAND_TYPE(SetSteeringMode, "set_steering_mode")
ZUVO_COMMAND_TYPE(SetFollowUpMode, "set_follow_up_mode")
ZUVO_COMMAND_TYPE(GetSessionStats, "get_session_stats")
ZUVO_COMMAND_TYPE(SwitchSession, "switch_session")
ZUVO_COMMAND_TYPE(Fork, "fork")
ZUVO_COMMAND_TYPE(Clone, "clone")
ZUVO_COMMAND_TYPE(GetForkMessages, "get_fork_messages")
ZUVO_COMMAND_TYPE(GetEntries, "get_entries")
ZUVO_COMMAND_TYPE(GetTree, "get_tree")
ZUVO_COMMAND_TYPE(GetLastAssistantText, "get_last_assistant_text")
ZUVO_COMMAND_TYPE(SetSessionName, "set_session_name")
#undef ZUVO_COMMAND_TYPE

// Writes "images" as an array of {"type","data","mimeType"} objects in that order.
void write_images(core::OrderedObjectWriter& w, const std::vector<ImageContent>& images,
                  std::string& scratch, bool& failed) {
  if (images.empty()) return;
  scratch.clear();
  scratch.push_back('[');
  for (std::size_t i = 0; i < images.size(); ++i) {
    if (i > 0) scratch.push_back(',');
    core::OrderedObjectWriter image(scratch);
    image.string("type", images[i].type)
        .string("data", images[i].data)
        .string("mimeType", images[i].mime_type);
    if (!image.finish()) {
      failed = true;
      return;
    }
  }
  scratch.push_back(']');
  w.raw("images", scratch);
}

// The variant's own members, in Pi's order, after "type" and "id".
struct MemberWriter {
  core::OrderedObjectWriter& w;
  std::string scratch;
  bool failed = false;

  void operator()(const Command::Prompt& c) {
    w.string("message", c.message);
    write_images(w, c.images, scratch, failed);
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
  return v == StreamingBehavior::Steer ? "steer" : "followUp";
}

std::string_view wire_name(QueueMode v) {
  for (const auto& n : kQueueModes) {
    if (n.value == v) return n.text;
  }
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
  return std::visit([](const auto& body) { return Tag<std::decay_t<decltype(body)>>::type; },
                    command.body);
}

void set_command_id(Command& command, std::string id) { command.id = std::move(id); }

core::Result<std::string, core::JsonWriteError> command_json(const Command& command) {
  std::string out;
  core::OrderedObjectWriter w(out);
  w.string("type", command_type(command));
  if (command.id) w.string("id", *command.id);
  MemberWriter members{w, {}, false};
  std::visit(members, command.body);
  auto done = w.finish();
  if (!done) return core::err(done.error());
  if (members.failed) return core::err(core::JsonWriteError::InvalidUtf8);
  return out;
}

core::Result<std::string, core::JsonWriteError> command_line(const Command& command) {
  auto json = command_json(command);
  if (!json) return json;
  std::string line = std::move(json).value();
  line.push_back('\n');
  return line;
}

}  // namespace zuvo::pi_protocol
