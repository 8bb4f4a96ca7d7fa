/*
 * Reads a Pi control request from JSON and turns it into a protocol command. The reader looks up
 * the type member in kTypes, then hands off to a small helper. The helper refuses any member other
 * than type and that variant's own, and reads those members: none, one required text, one nullable
 * text, one enum through a protocol reader, or the two model texts. to_command then visits the
 * request variant and moves each payload into the matching command body, with no id set. Type,
 * kTypes, the switch in read and Map all list the same variants, so a new variant has to be added
 * to each.
 */
#include "zuvo/desktop_host/pi/control_request.hpp"

#include <array>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host::pi {
namespace {

using core::RecordError;
using core::RecordReader;
using Request = PiControlRequest;
using ReadResult = core::Result<PiControlRequest, RecordError>;

// Tags the wire type names; each value has exactly one case in read's switch.
enum class Type {
  GetState,
  GetMessages,
  NewSession,
  GetAvailableModels,
  SetModel,
  GetAvailableThinkingLevels,
  SetThinkingLevel,
  SetSteeringMode,
  SetFollowUpMode,
  GetSessionStats,
  SwitchSession,
  Fork,
  CloneSession,
  GetForkMessages,
  GetEntries,
  GetTree,
  GetLastAssistantText,
  SetSessionName,
};

// Wire names for the type member; a type string not listed here fails before any other member is
// read.
constexpr std::array<core::VariantName<Type>, 18> kTypes{{
    {"get_state", Type::GetState},
    {"get_messages", Type::GetMessages},
    {"new_session", Type::NewSession},
    {"get_available_models", Type::GetAvailableModels},
    {"set_model", Type::SetModel},
    {"get_available_thinking_levels", Type::GetAvailableThinkingLevels},
    {"set_thinking_level", Type::SetThinkingLevel},
    {"set_steering_mode", Type::SetSteeringMode},
    {"set_follow_up_mode", Type::SetFollowUpMode},
    {"get_session_stats", Type::GetSessionStats},
    {"switch_session", Type::SwitchSession},
    {"fork", Type::Fork},
    {"clone_session", Type::CloneSession},
    {"get_fork_messages", Type::GetForkMessages},
    {"get_entries", Type::GetEntries},
    {"get_tree", Type::GetTree},
    {"get_last_assistant_text", Type::GetLastAssistantText},
    {"set_session_name", Type::SetSessionName},
}};

// The variant's members besides "type"; anything else refuses the record.
core::Result<void, RecordError> only(const RecordReader& reader,
                                     std::initializer_list<std::string_view> members) {
  // type is always allowed, so with no extra names a unit variant accepts only the type member.
  std::vector<std::string_view> known{"type"};
  known.insert(known.end(), members.begin(), members.end());
  return reader.refuse_unknown(std::span<const std::string_view>(known));
}

// Used for variants without a payload; any member besides type refuses the record.
template <class Variant>
ReadResult unit(const RecordReader& reader) {
  ZUVO_TRY_VOID(only(reader, {}));
  return PiControlRequest{Variant{}};
}

// One required text member.
template <class Variant>
ReadResult with_text(const RecordReader& reader, std::string_view name) {
  // Unknown members are refused before the text is read, so an extra member is reported even when
  // the required text is also missing.
  ZUVO_TRY_VOID(only(reader, {name}));
  ZUVO_TRY(std::string text, reader.text(name));
  return PiControlRequest{Variant{std::move(text)}};
}

// One optional text member: absent and null both mean none.
template <class Variant>
ReadResult with_nullable_text(const RecordReader& reader, std::string_view name) {
  ZUVO_TRY_VOID(only(reader, {name}));
  ZUVO_TRY(std::optional<std::string> text, reader.nullable_text(name));
  return PiControlRequest{Variant{std::move(text)}};
}

// Hands the member's raw JSON to a protocol reader such as read_thinking_level; the member must be
// present.
template <class Variant, class Value>
ReadResult with_enum(const RecordReader& reader, std::string_view name,
                     core::Result<Value, RecordError> (*read)(const nlohmann::json&)) {
  ZUVO_TRY_VOID(only(reader, {name}));
  ZUVO_TRY(const nlohmann::json* member, reader.member(name));
  ZUVO_TRY(const Value value, read(*member));
  return PiControlRequest{Variant{value}};
}

// Both provider and model_id are required text members.
ReadResult set_model(const RecordReader& reader) {
  ZUVO_TRY_VOID(only(reader, {"provider", "model_id"}));
  ZUVO_TRY(std::string provider, reader.text("provider"));
  ZUVO_TRY(std::string model_id, reader.text("model_id"));
  return PiControlRequest{Request::SetModel{std::move(provider), std::move(model_id)}};
}

}  // namespace

ReadResult PiControlRequest::read(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY(const Type type, reader.variant<Type>("type", kTypes));
  // Steering and follow-up modes share read_queue_mode but end up in different variants.
  switch (type) {
    case Type::GetState:
      return unit<GetState>(reader);
    case Type::GetMessages:
      return unit<GetMessages>(reader);
    case Type::NewSession:
      return with_nullable_text<NewSession>(reader, "parent_session");
    case Type::GetAvailableModels:
      return unit<GetAvailableModels>(reader);
    case Type::SetModel:
      return set_model(reader);
    case Type::GetAvailableThinkingLevels:
      return unit<GetAvailableThinkingLevels>(reader);
    case Type::SetThinkingLevel:
      return with_enum<SetThinkingLevel>(reader, "level", &pi_protocol::read_thinking_level);
    case Type::SetSteeringMode:
      return with_enum<SetSteeringMode>(reader, "mode", &pi_protocol::read_queue_mode);
    case Type::SetFollowUpMode:
      return with_enum<SetFollowUpMode>(reader, "mode", &pi_protocol::read_queue_mode);
    case Type::GetSessionStats:
      return unit<GetSessionStats>(reader);
    case Type::SwitchSession:
      return with_text<SwitchSession>(reader, "session_path");
    case Type::Fork:
      return with_text<Fork>(reader, "entry_id");
    case Type::CloneSession:
      return unit<CloneSession>(reader);
    case Type::GetForkMessages:
      return unit<GetForkMessages>(reader);
    case Type::GetEntries:
      return with_nullable_text<GetEntries>(reader, "since");
    case Type::GetTree:
      return unit<GetTree>(reader);
    case Type::GetLastAssistantText:
      return unit<GetLastAssistantText>(reader);
    case Type::SetSessionName:
      return with_text<SetSessionName>(reader, "name");
  }
  return unit<GetState>(reader);  // not reached: every type is handled above
}

// Consumes the request: variants with text payloads have their strings moved into the command.
pi_protocol::Command to_command(PiControlRequest request) {
  using C = pi_protocol::Command;
  // Overloads that take a reference move out of the payload; the enum and empty variants are taken
  // by value.
  struct Map {
    C::Body operator()(Request::GetState) const { return C::GetState{}; }
    C::Body operator()(Request::GetMessages) const { return C::GetMessages{}; }
    C::Body operator()(Request::NewSession& r) const {
      return C::NewSession{std::move(r.parent_session)};
    }
    C::Body operator()(Request::GetAvailableModels) const { return C::GetAvailableModels{}; }
    C::Body operator()(Request::SetModel& r) const {
      return C::SetModel{std::move(r.provider), std::move(r.model_id)};
    }
    C::Body operator()(Request::GetAvailableThinkingLevels) const {
      return C::GetAvailableThinkingLevels{};
    }
    C::Body operator()(Request::SetThinkingLevel r) const { return C::SetThinkingLevel{r.level}; }
    C::Body operator()(Request::SetSteeringMode r) const { return C::SetSteeringMode{r.mode}; }
    C::Body operator()(Request::SetFollowUpMode r) const { return C::SetFollowUpMode{r.mode}; }
    C::Body operator()(Request::GetSessionStats) const { return C::GetSessionStats{}; }
    C::Body operator()(Request::SwitchSession& r) const {
      return C::SwitchSession{std::move(r.session_path)};
    }
    C::Body operator()(Request::Fork& r) const { return C::Fork{std::move(r.entry_id)}; }
    // CloneSession becomes the protocol's Clone body.
    C::Body operator()(Request::CloneSession) const { return C::Clone{}; }
    C::Body operator()(Request::GetForkMessages) const { return C::GetForkMessages{}; }
    C::Body operator()(Request::GetEntries& r) const { return C::GetEntries{std::move(r.since)}; }
    C::Body operator()(Request::GetTree) const { return C::GetTree{}; }
    C::Body operator()(Request::GetLastAssistantText) const { return C::GetLastAssistantText{}; }
    C::Body operator()(Request::SetSessionName& r) const {
      return C::SetSessionName{std::move(r.name)};
    }
  };
  // The command is built with no id (nullopt) and the visited body.
  return C{std::nullopt, std::visit(Map{}, request.value)};
}

}  // namespace zuvo::desktop_host::pi
