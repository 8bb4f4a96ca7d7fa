#pragma once
// pi_command's record: eighteen variants tagged by "type", member names in
// lower snake case, each mapped one to one onto a command for Pi. Only
// "clone_session" changes its name on the way ("clone").

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"
#include "zuvo/pi_protocol/command.hpp"

namespace zuvo::desktop_host::pi {

struct PiControlRequest {
  struct GetState {};
  struct GetMessages {};
  struct NewSession {
    std::optional<std::string> parent_session;
  };
  struct GetAvailableModels {};
  struct SetModel {
    std::string provider;
    std::string model_id;
  };
  struct GetAvailableThinkingLevels {};
  struct SetThinkingLevel {
    pi_protocol::ThinkingLevel level;
  };
  struct SetSteeringMode {
    pi_protocol::QueueMode mode;
  };
  struct SetFollowUpMode {
    pi_protocol::QueueMode mode;
  };
  struct GetSessionStats {};
  struct SwitchSession {
    std::string session_path;
  };
  struct Fork {
    std::string entry_id;
  };
  struct CloneSession {};
  struct GetForkMessages {};
  struct GetEntries {
    std::optional<std::string> since;
  };
  struct GetTree {};
  struct GetLastAssistantText {};
  struct SetSessionName {
    std::string name;
  };

  using Variant =
      std::variant<GetState, GetMessages, NewSession, GetAvailableModels, SetModel,
                   GetAvailableThinkingLevels, SetThinkingLevel, SetSteeringMode, SetFollowUpMode,
                   GetSessionStats, SwitchSession, Fork, CloneSession, GetForkMessages, GetEntries,
                   GetTree, GetLastAssistantText, SetSessionName>;

  Variant value;

  // A unit variant accepts no member besides "type"; "type", "level" and
  // "mode" must match their texts byte for byte.
  static core::Result<PiControlRequest, core::RecordError> read(const nlohmann::json& value);
};

// The command for Pi with the request's members as they stand (the caller puts
// the checked texts in first), without a request id.
pi_protocol::Command to_command(PiControlRequest request);

}  // namespace zuvo::desktop_host::pi
