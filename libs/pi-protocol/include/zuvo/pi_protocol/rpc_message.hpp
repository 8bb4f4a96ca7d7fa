#pragma once
// Lines from Pi: a response to one of our commands, an interface request from
// one of Pi's extensions, or an event. Each record keeps every member Pi sent;
// the ones the host does not interpret live in `extra` and are written back
// after the named ones in byte order of their names.

#include <cstdint>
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

struct ExtensionUiProjection;

// Known event types in declaration order; every other text is Unknown.
enum class EventKind {
  AgentStart,
  AgentEnd,
  AgentSettled,
  TurnStart,
  TurnEnd,
  MessageStart,
  MessageUpdate,
  MessageEnd,
  BashExecutionUpdate,
  ToolExecutionStart,
  ToolExecutionUpdate,
  ToolExecutionEnd,
  QueueUpdate,
  CompactionStart,
  CompactionEnd,
  AutoRetryStart,
  AutoRetryEnd,
  SummarizationRetryScheduled,
  SummarizationRetryAttemptStart,
  SummarizationRetryFinished,
  ExtensionError,
  Unknown,
};

// Exact, case-sensitive match of an event's "type" text.
EventKind event_kind_from_type(std::string_view type);

enum class ExtensionUiMethod {
  Select,
  Confirm,
  Input,
  Editor,
  Notify,
  SetStatus,
  SetWidget,
  SetTitle,
  SetEditorText,
  Unknown,
};

// Exact, case-sensitive match of an interface request's "method" text.
ExtensionUiMethod extension_ui_method_from_wire(std::string_view method);

// Pi's answer to a command. A null "id", "data" or "error" is held as none and
// left out when written back.
struct ResponseEnvelope {
  std::string type;
  std::optional<std::string> id;
  std::string command;
  bool success = false;
  std::optional<nlohmann::json> data;
  std::optional<std::string> error;
  nlohmann::json extra = nlohmann::json::object();

  // Reads an object; refuses a missing or wrongly typed "type", "command" or
  // "success", and an "id" or "error" that is neither text nor null.
  static core::Result<ResponseEnvelope, core::RecordError> read(nlohmann::json&& object);
};

// Any line whose "type" is neither "response" nor "extension_ui_request".
struct EventEnvelope {
  std::string type;
  nlohmann::json extra = nlohmann::json::object();

  EventKind kind() const { return event_kind_from_type(type); }

  // Reads an object; refuses only a missing or non-text "type".
  static core::Result<EventEnvelope, core::RecordError> read(nlohmann::json&& object);
};

// A request of one of Pi's extensions for the user interface. Method-specific
// members ("message", "options", "timeout", ...) live in `extra`.
struct ExtensionUiRequest {
  std::string type;
  std::string id;
  std::string method_text;
  nlohmann::json extra = nlohmann::json::object();

  ExtensionUiMethod method() const { return extension_ui_method_from_wire(method_text); }

  // "timeout" when it is an integer from 0 to 2^64-1 written without fraction
  // or exponent; none otherwise (absent, negative, 1500.0, 1e3, "1500", ...).
  std::optional<std::uint64_t> timeout_ms() const;

  // "options" when it is an array of strings only, in order; none otherwise.
  std::optional<std::vector<std::string>> select_options() const;

  // The typed view by method; see extension_ui_projection.hpp.
  ExtensionUiProjection project() &&;

  // Reads an object; refuses a missing or non-text "type", "id" or "method"
  // (null included).
  static core::Result<ExtensionUiRequest, core::RecordError> read(nlohmann::json&& object);
};

using RpcMessage = std::variant<ResponseEnvelope, EventEnvelope, ExtensionUiRequest>;

// Why a parsed line could not be classified.
struct MessageShapeError {
  enum class Kind { NotAnObject, MissingType, TypeNotAString, InvalidShape };
  Kind kind;
  // The record reader's description; set for InvalidShape only.
  std::string detail;
};

// Chooses the record by "type": "extension_ui_request" and "response" exactly,
// everything else (including "Response") is an event. Consumes `value`.
core::Result<RpcMessage, MessageShapeError> classify_rpc_message(nlohmann::json&& value);

// Compact JSON of a record: named members first ("type", then "id" when set,
// then the record's own), then `extra` in byte order of names, nested objects
// in byte order at every depth. Fails only on invalid UTF-8.
core::Result<void, core::JsonWriteError> append_json(const ResponseEnvelope& r, std::string& out);
core::Result<void, core::JsonWriteError> append_json(const EventEnvelope& e, std::string& out);
core::Result<void, core::JsonWriteError> append_json(const ExtensionUiRequest& q, std::string& out);
core::Result<void, core::JsonWriteError> append_json(const RpcMessage& m, std::string& out);

template <class Record>
core::Result<std::string, core::JsonWriteError> write_json(const Record& record) {
  std::string out;
  if (auto r = append_json(record, out); !r) return core::err(r.error());
  return out;
}

}  // namespace zuvo::pi_protocol
