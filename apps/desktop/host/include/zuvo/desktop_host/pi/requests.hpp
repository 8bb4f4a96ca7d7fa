#pragma once
// The records the page passes under "request" to pi_probe, pi_start and
// pi_prompt. Each is read strictly: a member the record does not define, a
// missing required member or a member of the wrong JSON type refuses it, before
// the command body runs. pi_command's record is in control_request.hpp.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"

namespace zuvo::desktop_host::pi {

struct PiProbeRequest {
  // None: search the PATH for Pi.
  std::optional<std::filesystem::path> executable;

  static core::Result<PiProbeRequest, core::RecordError> read(const nlohmann::json& value);
  friend bool operator==(const PiProbeRequest&, const PiProbeRequest&) = default;
};

// Where Pi keeps its session, tagged by "mode".
struct PiSessionConfig {
  // "noSave": any member besides "mode" is accepted and dropped.
  struct NoSave {
    friend bool operator==(const NoSave&, const NoSave&) = default;
  };
  // "directory": "path" is required and nothing else is allowed.
  struct Directory {
    std::filesystem::path path;
    friend bool operator==(const Directory&, const Directory&) = default;
  };

  std::variant<NoSave, Directory> value;

  static core::Result<PiSessionConfig, core::RecordError> read(const nlohmann::json& value);
  friend bool operator==(const PiSessionConfig&, const PiSessionConfig&) = default;
};

struct PiStartRequest {
  // None: search the PATH for Pi.
  std::optional<std::filesystem::path> executable;
  std::filesystem::path workspace;
  std::optional<std::filesystem::path> profile_dir;
  // Absent reads as false; null is refused.
  bool project_trusted = false;
  PiSessionConfig session;

  static core::Result<PiStartRequest, core::RecordError> read(const nlohmann::json& value);
  friend bool operator==(const PiStartRequest&, const PiStartRequest&) = default;
};

struct PiPromptRequest {
  // Sent to Pi exactly as received once it is known not to be blank.
  std::string message;

  static core::Result<PiPromptRequest, core::RecordError> read(const nlohmann::json& value);
  friend bool operator==(const PiPromptRequest&, const PiPromptRequest&) = default;
};

}  // namespace zuvo::desktop_host::pi
