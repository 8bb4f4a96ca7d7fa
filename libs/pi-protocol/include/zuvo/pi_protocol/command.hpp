#pragma once
// Commands the host writes to Pi's standard input, one compact JSON object per
// line. Member names and enumeration texts are Pi's and follow no single naming
// rule, so each is spelled out where it is written.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"

namespace zuvo::pi_protocol {

// An image attached to a prompt, steer or follow-up; passed through unchecked.
struct ImageContent {
  std::string type;
  std::string data;
  std::string mime_type;
};

enum class StreamingBehavior { Steer, FollowUp };
enum class QueueMode { All, OneAtATime };
enum class ThinkingLevel { Off, Minimal, Low, Medium, High, Xhigh, Max };

// The wire texts: "steer"/"followUp", "all"/"one-at-a-time", "off" ... "max".
std::string_view wire_name(StreamingBehavior v);
std::string_view wire_name(QueueMode v);
std::string_view wire_name(ThinkingLevel v);

// Reads a JSON string equal byte for byte to one of the wire texts. Another
// string is refused as an unknown variant naming the accepted texts; another
// JSON type as a wrong type.
core::Result<QueueMode, core::RecordError> read_queue_mode(const nlohmann::json& value);
core::Result<ThinkingLevel, core::RecordError> read_thinking_level(const nlohmann::json& value);

// One command to Pi. `id` is written second, right after "type", when set; the
// client replaces it with a fresh request id just before the command is sent.
struct Command {
  struct Prompt {
    std::string message;
    std::vector<ImageContent> images;  // left out when empty
    std::optional<StreamingBehavior> streaming_behavior;
  };
  struct Steer {
    std::string message;
    std::vector<ImageContent> images;
  };
  struct FollowUp {
    std::string message;
    std::vector<ImageContent> images;
  };
  struct Abort {};
  struct GetState {};
  struct GetMessages {};
  struct NewSession {
    std::optional<std::string> parent_session;
  };
  struct SetModel {
    std::string provider;
    std::string model_id;
  };
  struct CycleModel {};
  struct GetAvailableModels {};
  struct SetThinkingLevel {
    ThinkingLevel level;
  };
  struct CycleThinkingLevel {};
  struct GetAvailableThinkingLevels {};
  struct SetSteeringMode {
    QueueMode mode;
  };
  struct SetFollowUpMode {
    QueueMode mode;
  };
  struct GetSessionStats {};
  struct SwitchSession {
    std::string session_path;
  };
  struct Fork {
    std::string entry_id;
  };
  struct Clone {};
  struct GetForkMessages {};
  struct GetEntries {
    std::optional<std::string> since;
  };
  struct GetTree {};
  struct GetLastAssistantText {};
  struct SetSessionName {
    std::string name;
  };

  using Body =
      std::variant<Prompt, Steer, FollowUp, Abort, GetState, GetMessages, NewSession, SetModel,
                   CycleModel, GetAvailableModels, SetThinkingLevel, CycleThinkingLevel,
                   GetAvailableThinkingLevels, SetSteeringMode, SetFollowUpMode, GetSessionStats,
                   SwitchSession, Fork, Clone, GetForkMessages, GetEntries, GetTree,
                   GetLastAssistantText, SetSessionName>;

  std::optional<std::string> id;
  Body body;
};

// The "type" text of the command's variant, e.g. "follow_up".
std::string_view command_type(const Command& command);

// Replaces the command's request id, whatever its variant.
void set_command_id(Command& command, std::string id);

// Compact JSON text of the command. Fails only when a text is not valid UTF-8.
core::Result<std::string, core::JsonWriteError> command_json(const Command& command);
// The JSON text followed by exactly one line feed; every line feed inside a
// string is escaped, so the terminator is the line's only raw line feed.
core::Result<std::string, core::JsonWriteError> command_line(const Command& command);

}  // namespace zuvo::pi_protocol
