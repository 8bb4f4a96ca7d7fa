#include "zuvo/desktop_host/pi/requests.hpp"

#include <array>
#include <utility>

namespace zuvo::desktop_host::pi {
namespace {

using core::RecordError;
using core::RecordReader;

core::Result<std::optional<std::filesystem::path>, RecordError> nullable_path(
    const RecordReader& reader, std::string_view name) {
  auto text = reader.nullable_text(name);
  if (!text.ok()) return core::err(std::move(text).error());
  if (!text.value()) return std::optional<std::filesystem::path>{};
  return std::optional<std::filesystem::path>(std::filesystem::path(std::move(*text.value())));
}

enum class SessionMode { NoSave, Directory };

constexpr std::array<core::VariantName<SessionMode>, 2> kSessionModes{{
    {"noSave", SessionMode::NoSave},
    {"directory", SessionMode::Directory},
}};

}  // namespace

core::Result<PiProbeRequest, RecordError> PiProbeRequest::read(const nlohmann::json& value) {
  auto reader = RecordReader::open(value);
  if (!reader.ok()) return core::err(std::move(reader).error());
  if (auto known = reader->refuse_unknown({"executable"}); !known) {
    return core::err(std::move(known).error());
  }
  auto executable = nullable_path(*reader, "executable");
  if (!executable.ok()) return core::err(std::move(executable).error());
  return PiProbeRequest{std::move(executable).value()};
}

core::Result<PiSessionConfig, RecordError> PiSessionConfig::read(const nlohmann::json& value) {
  auto reader = RecordReader::open(value);
  if (!reader.ok()) return core::err(std::move(reader).error());
  auto mode = reader->variant<SessionMode>("mode", kSessionModes);
  if (!mode.ok()) return core::err(std::move(mode).error());
  if (mode.value() == SessionMode::NoSave) return PiSessionConfig{NoSave{}};
  if (auto known = reader->refuse_unknown({"mode", "path"}); !known) {
    return core::err(std::move(known).error());
  }
  auto path = reader->text("path");
  if (!path.ok()) return core::err(std::move(path).error());
  return PiSessionConfig{Directory{std::filesystem::path(std::move(path).value())}};
}

core::Result<PiStartRequest, RecordError> PiStartRequest::read(const nlohmann::json& value) {
  auto reader = RecordReader::open(value);
  if (!reader.ok()) return core::err(std::move(reader).error());
  if (auto known = reader->refuse_unknown(
          {"executable", "workspace", "profileDir", "projectTrusted", "session"});
      !known) {
    return core::err(std::move(known).error());
  }
  PiStartRequest request;
  auto executable = nullable_path(*reader, "executable");
  if (!executable.ok()) return core::err(std::move(executable).error());
  request.executable = std::move(executable).value();
  auto workspace = reader->text("workspace");
  if (!workspace.ok()) return core::err(std::move(workspace).error());
  request.workspace = std::move(workspace).value();
  auto profile_dir = nullable_path(*reader, "profileDir");
  if (!profile_dir.ok()) return core::err(std::move(profile_dir).error());
  request.profile_dir = std::move(profile_dir).value();
  auto trusted = reader->optional_boolean("projectTrusted");
  if (!trusted.ok()) return core::err(std::move(trusted).error());
  request.project_trusted = trusted.value().value_or(false);
  auto session = reader->nested_object("session");
  if (!session.ok()) return core::err(std::move(session).error());
  auto config = PiSessionConfig::read(*session.value());
  if (!config.ok()) return core::err(std::move(config).error());
  request.session = std::move(config).value();
  return request;
}

core::Result<PiPromptRequest, RecordError> PiPromptRequest::read(const nlohmann::json& value) {
  auto reader = RecordReader::open(value);
  if (!reader.ok()) return core::err(std::move(reader).error());
  if (auto known = reader->refuse_unknown({"message"}); !known) {
    return core::err(std::move(known).error());
  }
  auto message = reader->text("message");
  if (!message.ok()) return core::err(std::move(message).error());
  return PiPromptRequest{std::move(message).value()};
}

}  // namespace zuvo::desktop_host::pi
