/*
 * Reads Pi's JSON lines into the three record kinds and writes them back. classify_rpc_message
 * checks that the value is an object with a text "type", then hands it to the matching read. Each
 * read validates its named members through RecordReader before moving any of them out, so a
 * refusal happens before anything is taken, and what is left of the object becomes extra. Event
 * types and interface methods are found by scanning text tables whose positions equal the enum
 * values. append_json writes the named members first, then passes their names together with extra
 * to remaining.
 */
#include "zuvo/pi_protocol/rpc_message.hpp"

#include <array>

#include "zuvo/core/try.hpp"
#include "zuvo/pi_protocol/extension_ui_projection.hpp"

namespace zuvo::pi_protocol {
namespace {

using Json = nlohmann::json;
using core::RecordError;
using core::RecordReader;

// Position i must match the i-th enumerator of EventKind because the index is cast to it; Unknown
// sits at index 21, just past the table.
constexpr std::array<std::string_view, 21> kEventTypes = {
    "agent_start",
    "agent_end",
    "agent_settled",
    "turn_start",
    "turn_end",
    "message_start",
    "message_update",
    "message_end",
    "bash_execution_update",
    "tool_execution_start",
    "tool_execution_update",
    "tool_execution_end",
    "queue_update",
    "compaction_start",
    "compaction_end",
    "auto_retry_start",
    "auto_retry_end",
    "summarization_retry_scheduled",
    "summarization_retry_attempt_start",
    "summarization_retry_finished",
    "extension_error",
};

// Matched exactly as written, so "set_editor_text" is known while "setEditorText" gives Unknown.
constexpr std::array<std::string_view, 9> kUiMethods = {
    "select",    "confirm",   "input",    "editor",          "notify",
    "setStatus", "setWidget", "setTitle", "set_editor_text",
};

// Moves a member that the reader has already checked to be a string out of the object.
std::string take_string(Json::object_t& members, std::string_view name) {
  // Precondition: the member is present and a string, as check_text has confirmed; the string is
  // moved, not copied, and the member erased so it stays out of extra.
  const auto it = members.find(name);
  std::string s = std::move(it->second.get_ref<std::string&>());
  members.erase(it);
  return s;
}

// Moves a text-or-null member out; none when absent or null.
std::optional<std::string> take_nullable_string(Json::object_t& members, std::string_view name) {
  const auto it = members.find(name);
  if (it == members.end()) return std::nullopt;
  std::optional<std::string> s;
  // Precondition: the value is text or null, as check_nullable_text has confirmed; a null is
  // erased too, so it is not kept in extra.
  if (!it->second.is_null()) s = std::move(it->second.get_ref<std::string&>());
  members.erase(it);
  return s;
}

// Checks a required text member without copying it; the reader words the refusal.
core::Result<void, RecordError> check_text(const RecordReader& reader, std::string_view name) {
  const Json* v = reader.find(name);
  if (v != nullptr && v->is_string()) return {};
  // The reader is called only on the failing path, where it words the refusal and its success
  // value is never needed.
  return core::err(reader.text(name).error());
}

// Checks an optional text member (absent or null is none) without copying it.
core::Result<void, RecordError> check_nullable_text(const RecordReader& reader,
                                                    std::string_view name) {
  const Json* v = reader.find(name);
  if (v == nullptr || v->is_null() || v->is_string()) return {};
  return core::err(reader.nullable_text(name).error());
}

}  // namespace

EventKind event_kind_from_type(std::string_view type) {
  for (std::size_t i = 0; i < kEventTypes.size(); ++i) {
    // Linear scan with exact byte comparison; the first match wins.
    if (kEventTypes[i] == type) return static_cast<EventKind>(i);
  }
  return EventKind::Unknown;
}

ExtensionUiMethod extension_ui_method_from_wire(std::string_view method) {
  for (std::size_t i = 0; i < kUiMethods.size(); ++i) {
    if (kUiMethods[i] == method) return static_cast<ExtensionUiMethod>(i);
  }
  return ExtensionUiMethod::Unknown;
}

core::Result<ResponseEnvelope, RecordError> ResponseEnvelope::read(Json&& object) {
  // Every check runs before the first member is taken, so a refused object is left as it came in.
  ZUVO_TRY(const RecordReader reader, RecordReader::open(object));
  ZUVO_TRY_VOID(check_text(reader, "type"));
  ZUVO_TRY_VOID(check_nullable_text(reader, "id"));
  ZUVO_TRY_VOID(check_text(reader, "command"));
  ZUVO_TRY(const bool success, reader.boolean("success"));
  ZUVO_TRY_VOID(check_nullable_text(reader, "error"));

  auto& members = object.get_ref<Json::object_t&>();
  ResponseEnvelope envelope;
  envelope.type = take_string(members, "type");
  envelope.id = take_nullable_string(members, "id");
  envelope.command = take_string(members, "command");
  envelope.success = success;
  // success was copied out as a bool above, so only the member needs erasing.
  members.erase("success");
  // data may hold any JSON type; a null is dropped so that it is written back absent.
  if (const auto it = members.find("data"); it != members.end()) {
    if (!it->second.is_null()) envelope.data = std::move(it->second);
    members.erase(it);
  }
  envelope.error = take_nullable_string(members, "error");
  // All members not taken above, including unknown ones, stay in the object that becomes extra.
  envelope.extra = std::move(object);
  return envelope;
}

core::Result<EventEnvelope, RecordError> EventEnvelope::read(Json&& object) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(object));
  // Most of Pi's lines are events: the member is looked up once, not checked and then taken.
  auto& members = object.get_ref<Json::object_t&>();
  // One lookup both checks and takes the member; on failure the reader only words the error.
  const auto type = members.find("type");
  if (type == members.end() || !type->second.is_string()) {
    return core::err(reader.text("type").error());
  }
  EventEnvelope event;
  event.type = std::move(type->second.get_ref<std::string&>());
  members.erase(type);
  event.extra = std::move(object);
  return event;
}

core::Result<ExtensionUiRequest, RecordError> ExtensionUiRequest::read(Json&& object) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(object));
  // All three names are checked before any is taken, so a request lacking "method" keeps its
  // "type" and "id".
  for (const std::string_view name : {"type", "id", "method"}) {
    ZUVO_TRY_VOID(check_text(reader, name));
  }
  auto& members = object.get_ref<Json::object_t&>();
  ExtensionUiRequest request;
  request.type = take_string(members, "type");
  request.id = take_string(members, "id");
  request.method_text = take_string(members, "method");
  request.extra = std::move(object);
  return request;
}

std::optional<std::uint64_t> ExtensionUiRequest::timeout_ms() const {
  // Absent gives none; for a present value, as_unsigned_integer alone decides.
  const auto it = extra.find("timeout");
  if (it == extra.end()) return std::nullopt;
  // Parsed text without fraction or exponent is the only way to an integer kind.
  return core::as_unsigned_integer(*it);
}

std::optional<std::vector<std::string>> ExtensionUiRequest::select_options() const {
  const auto it = extra.find("options");
  // A single non-text element makes the whole result none, not a shorter list.
  if (it == extra.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> options;
  options.reserve(it->size());
  for (const auto& element : *it) {
    if (!element.is_string()) return std::nullopt;
    options.push_back(element.get<std::string>());
  }
  return options;
}

core::Result<RpcMessage, MessageShapeError> classify_rpc_message(Json&& value) {
  using Kind = MessageShapeError::Kind;
  // The order of checks fixes the error: [] gives NotAnObject, {} gives MissingType, {"type":5}
  // gives TypeNotAString.
  if (!value.is_object()) return core::err(MessageShapeError{Kind::NotAnObject, {}});
  const auto type = value.find("type");
  if (type == value.end()) return core::err(MessageShapeError{Kind::MissingType, {}});
  if (!type->is_string()) return core::err(MessageShapeError{Kind::TypeNotAString, {}});
  // text refers into value; each branch compares it before moving value, and nothing reads it
  // afterwards.
  const auto& text = type->get_ref<const std::string&>();
  if (text == "extension_ui_request") {
    auto request = ExtensionUiRequest::read(std::move(value));
    if (!request) return core::err(MessageShapeError{Kind::InvalidShape, request.error().message});
    return RpcMessage(std::move(request).value());
  }
  if (text == "response") {
    auto response = ResponseEnvelope::read(std::move(value));
    if (!response) {
      return core::err(MessageShapeError{Kind::InvalidShape, response.error().message});
    }
    return RpcMessage(std::move(response).value());
  }
  auto event = EventEnvelope::read(std::move(value));
  // A refusal from the event reader is carried as InvalidShape with the reader's message.
  if (!event) return core::err(MessageShapeError{Kind::InvalidShape, event.error().message});
  return RpcMessage(std::move(event).value());
}

core::Result<void, core::JsonWriteError> append_json(const ResponseEnvelope& r, std::string& out) {
  core::OrderedObjectWriter w(out);
  w.string("type", r.type);
  // A none id is left out instead of written as null.
  if (r.id) w.string("id", *r.id);
  w.string("command", r.command).boolean("success", r.success);
  // A data holding JSON null is skipped as well, so both forms of null write back the same.
  if (r.data && !r.data->is_null()) w.value("data", *r.data);
  if (r.error) w.string("error", *r.error);
  // The six named members are written above; their names go to remaining along with extra.
  w.remaining(r.extra, {"type", "id", "command", "success", "data", "error"});
  return w.finish();
}

core::Result<void, core::JsonWriteError> append_json(const EventEnvelope& e, std::string& out) {
  core::OrderedObjectWriter w(out);
  w.string("type", e.type).remaining(e.extra, {"type"});
  return w.finish();
}

core::Result<void, core::JsonWriteError> append_json(const ExtensionUiRequest& q,
                                                     std::string& out) {
  core::OrderedObjectWriter w(out);
  w.string("type", q.type)
      .string("id", q.id)
      .string("method", q.method_text)
      .remaining(q.extra, {"type", "id", "method"});
  return w.finish();
}

core::Result<void, core::JsonWriteError> append_json(const RpcMessage& m, std::string& out) {
  // The visit picks the overload for the record held, so each kind keeps its own member order.
  return std::visit([&out](const auto& record) { return append_json(record, out); }, m);
}

}  // namespace zuvo::pi_protocol
