/*
 * Parses the JSON bodies of Pi probe, start and prompt requests into typed structs with
 * RecordReader. Each read opens the value as a record, refuses keys outside its list, then reads
 * fields in order; the first RecordError met is returned. Nullable paths become an empty optional,
 * and the session config dispatches on its mode field.
 */
#include "zuvo/desktop_host/pi/requests.hpp"

#include <array>
#include <utility>

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host::pi {
namespace {

using core::RecordError;
using core::RecordReader;

// A JSON null gives an empty optional rather than an empty path.
core::Result<std::optional<std::filesystem::path>, RecordError> nullable_path(
    const RecordReader& reader, std::string_view name) {
  ZUVO_TRY(std::optional<std::string> text, reader.nullable_text(name));
  if (!text) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(std::filesystem::path(std::move(*text)));
}

enum class SessionMode { NoSave, Directory };

// Maps the mode strings "noSave" and "directory" to SessionMode.
constexpr std::array<core::VariantName<SessionMode>, 2> kSessionModes{{
    {"noSave", SessionMode::NoSave},
    {"directory", SessionMode::Directory},
}};

}  // namespace

core::Result<PiProbeRequest, RecordError> PiProbeRequest::read(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"executable"}));
  ZUVO_TRY(std::optional<std::filesystem::path> executable, nullable_path(reader, "executable"));
  return PiProbeRequest{std::move(executable)};
}

core::Result<PiSessionConfig, RecordError> PiSessionConfig::read(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY(const SessionMode mode, reader.variant<SessionMode>("mode", kSessionModes));
  // A noSave config returns before refuse_unknown runs, so its extra keys, a path included, are
  // not refused.
  if (mode == SessionMode::NoSave) return PiSessionConfig{NoSave{}};
  ZUVO_TRY_VOID(reader.refuse_unknown({"mode", "path"}));
  ZUVO_TRY(std::string path, reader.text("path"));
  return PiSessionConfig{Directory{std::filesystem::path(std::move(path))}};
}

core::Result<PiStartRequest, RecordError> PiStartRequest::read(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown(
      {"executable", "workspace", "profileDir", "projectTrusted", "session"}));
  PiStartRequest request;
  ZUVO_TRY(request.executable, nullable_path(reader, "executable"));
  // workspace is required text, unlike the nullable executable and profileDir.
  ZUVO_TRY(request.workspace, reader.text("workspace"));
  ZUVO_TRY(request.profile_dir, nullable_path(reader, "profileDir"));
  // projectTrusted may be left out, and its absence counts as false.
  ZUVO_TRY(const std::optional<bool> trusted, reader.optional_boolean("projectTrusted"));
  request.project_trusted = trusted.value_or(false);
  // session must be a nested object; PiSessionConfig::read then applies its own key rules to it.
  ZUVO_TRY(const nlohmann::json* session, reader.nested_object("session"));
  ZUVO_TRY(request.session, PiSessionConfig::read(*session));
  return request;
}

core::Result<PiPromptRequest, RecordError> PiPromptRequest::read(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"message"}));
  ZUVO_TRY(std::string message, reader.text("message"));
  return PiPromptRequest{std::move(message)};
}

}  // namespace zuvo::desktop_host::pi
