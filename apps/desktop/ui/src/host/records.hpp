#pragma once
// The page's mirrors of the host records it reads, and their decoders.
//
// Common rules, for every record: members may come in any order; members not
// listed are ignored; a member named twice anywhere fails (page_json.hpp); a
// required member that is missing or of the wrong JSON type fails; an optional
// member that is null counts as absent; integers must fit their range
// (schemaVersion 0..65535, lastOpenedAt signed 64-bit, sequence unsigned
// 64-bit) and a fraction is never an integer; a nested record that fails fails
// the outer one. Texts are kept exactly as received.
//
// Page authors decode with `decode<T>(json)` (or let invoke_command do it):
//   core::Result<ProjectDto, DecodeError> project = decode<ProjectDto>(value);
// Pi output channel messages (pi_start's callback) are decoded with
//   decode_sequenced_output(text)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"

namespace zuvo::desktop_ui::host {

// Why a decode failed; the page never shows it (every failure becomes the
// fallback sentence), tests and the console do.
struct DecodeError {
  std::string what;
};

struct WireError {
  std::string message;
};

struct HostSnapshot {
  std::uint16_t schema_version = 0;
  std::string zuvo_version;
  std::string runtime_status;
  std::string pi_status;
  std::string cloud_status;
  bool operator==(const HostSnapshot&) const = default;
};

struct PiProbeResponse {
  std::string executable;
  std::string version;
  bool operator==(const PiProbeResponse&) const = default;
};

struct PiStartResponse {
  std::string process_epoch;
  bool operator==(const PiStartResponse&) const = default;
};

struct ProjectDto {
  std::string id;
  std::string canonical_path;
  std::string display_name;
  std::optional<std::int64_t> last_opened_at;
  bool operator==(const ProjectDto&) const = default;
};

// Pi's response envelope as pi_prompt, pi_abort and pi_command return it.
struct CommandResponse {
  bool success = false;
  std::optional<nlohmann::json> data;  // any JSON value, held unchanged
  std::optional<std::string> error;
  bool operator==(const CommandResponse&) const = default;
};

struct PackageEntryDto {
  std::string source;
  bool operator==(const PackageEntryDto&) const = default;
};

struct PackageReconcileDto {
  std::string pi_version;
  std::vector<PackageEntryDto> entries;
  bool operator==(const PackageReconcileDto&) const = default;
};

struct GitStatusDto {
  bool clean = false;
  std::vector<std::string> records;
  bool operator==(const GitStatusDto&) const = default;
};

struct WorkspaceFileDto {
  std::string relative_path;
  bool operator==(const WorkspaceFileDto&) const = default;
};

struct WorkspaceFilesPageDto {
  std::vector<WorkspaceFileDto> items;
  bool operator==(const WorkspaceFilesPageDto&) const = default;
};

struct StderrSnapshotDto {
  bool available = false;
  bool truncated = false;
  bool operator==(const StderrSnapshotDto&) const = default;
};

// An event from Pi: its "type" and the whole object, held for the stream
// handler ("type" included).
struct EventDto {
  std::string type;
  nlohmann::json members;
  bool operator==(const EventDto&) const = default;
};

struct PiOutputDto {
  struct Response {
    nlohmann::json data;
    bool operator==(const Response&) const = default;
  };
  struct Event {
    EventDto event;
    bool operator==(const Event&) const = default;
  };
  struct UnknownEvent {
    EventDto event;
    bool operator==(const UnknownEvent&) const = default;
  };
  struct ExtensionUiRequest {
    nlohmann::json data;
    bool operator==(const ExtensionUiRequest&) const = default;
  };
  struct ProtocolError {
    std::string diagnostic;
    bool terminal = false;
    bool operator==(const ProtocolError&) const = default;
  };
  struct ProcessExited {
    nlohmann::json reason;
    StderrSnapshotDto stderr_snapshot;
    bool operator==(const ProcessExited&) const = default;
  };

  std::variant<Response, Event, UnknownEvent, ExtensionUiRequest, ProtocolError, ProcessExited>
      output;
  bool operator==(const PiOutputDto&) const = default;
};

struct SequencedOutputDto {
  std::string epoch;
  std::uint64_t sequence = 0;
  PiOutputDto output;
  bool operator==(const SequencedOutputDto&) const = default;
};

// pi_stop's result is not read: any JSON value is accepted.
struct AnyValue {
  nlohmann::json value;
  bool operator==(const AnyValue&) const = default;
};

template <class T>
core::Result<T, DecodeError> decode(const nlohmann::json& value);

template <>
core::Result<WireError, DecodeError> decode<WireError>(const nlohmann::json&);
template <>
core::Result<HostSnapshot, DecodeError> decode<HostSnapshot>(const nlohmann::json&);
template <>
core::Result<PiProbeResponse, DecodeError> decode<PiProbeResponse>(const nlohmann::json&);
template <>
core::Result<PiStartResponse, DecodeError> decode<PiStartResponse>(const nlohmann::json&);
template <>
core::Result<ProjectDto, DecodeError> decode<ProjectDto>(const nlohmann::json&);
template <>
core::Result<CommandResponse, DecodeError> decode<CommandResponse>(const nlohmann::json&);
template <>
core::Result<PackageEntryDto, DecodeError> decode<PackageEntryDto>(const nlohmann::json&);
template <>
core::Result<PackageReconcileDto, DecodeError> decode<PackageReconcileDto>(const nlohmann::json&);
template <>
core::Result<GitStatusDto, DecodeError> decode<GitStatusDto>(const nlohmann::json&);
template <>
core::Result<WorkspaceFileDto, DecodeError> decode<WorkspaceFileDto>(const nlohmann::json&);
template <>
core::Result<WorkspaceFilesPageDto, DecodeError> decode<WorkspaceFilesPageDto>(
    const nlohmann::json&);
template <>
core::Result<StderrSnapshotDto, DecodeError> decode<StderrSnapshotDto>(const nlohmann::json&);
template <>
core::Result<EventDto, DecodeError> decode<EventDto>(const nlohmann::json&);
template <>
core::Result<PiOutputDto, DecodeError> decode<PiOutputDto>(const nlohmann::json&);
template <>
core::Result<SequencedOutputDto, DecodeError> decode<SequencedOutputDto>(const nlohmann::json&);
template <>
core::Result<AnyValue, DecodeError> decode<AnyValue>(const nlohmann::json&);

// One message of the Pi output channel, as zuvoStartPi hands it over.
core::Result<SequencedOutputDto, DecodeError> decode_sequenced_output(std::string_view text);

}  // namespace zuvo::desktop_ui::host
