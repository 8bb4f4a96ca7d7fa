/*
 * Turns host JSON into the page's record structs. Fields wraps one object and gives typed getters,
 * each returning either the value or a DecodeError that names the member; open checks first that
 * the value is an object. Each decode<T> specialization opens its object and reads members in turn
 * through ZUVO_TRY, which either binds the value or makes the decoder return that step's failure,
 * so the first bad member decides the error. Nested records and arrays call decode again, so an
 * inner failure fails the outer record. decode_sequenced_output is the entry for channel text: it
 * reads it strictly through read_page_json, then decodes a SequencedOutputDto.
 */
#include "host/records.hpp"

#include <limits>

#include "host/page_json.hpp"
#include "zuvo/core/try.hpp"

namespace zuvo::desktop_ui::host {
namespace {

using Json = nlohmann::json;
template <class T>
using Decoded = core::Result<T, DecodeError>;

DecodeError failure(std::string what) { return DecodeError{std::move(what)}; }

// Reads listed members of one object; everything else in it is ignored.
class Fields {
 public:
  // Holds only a reference, so the Json must outlive this Fields; every decoder below keeps both
  // inside one call.
  explicit Fields(const Json& object) : object_(object) {}

  // nullptr when absent or null.
  const Json* optional(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end() || found->is_null()) return nullptr;
    return &*found;
  }
  // Unlike optional, a member present as null is returned here, and the typed getters then reject
  // it by type: {"id": null} makes text("id") fail with "`id` is not text".
  Decoded<const Json*> required(const char* name) const {
    const auto found = object_.find(name);
    if (found == object_.end()) return core::err(failure(std::string("missing `") + name + "`"));
    return &*found;
  }
  Decoded<std::string> text(const char* name) const {
    ZUVO_TRY(const Json* v, required(name));
    if (!v->is_string()) return core::err(wrong(name, "text"));
    return v->get<std::string>();
  }
  Decoded<std::optional<std::string>> optional_text(const char* name) const {
    const Json* v = optional(name);
    if (v == nullptr) return std::optional<std::string>();
    if (!v->is_string()) return core::err(wrong(name, "text"));
    return std::optional<std::string>(v->get<std::string>());
  }
  Decoded<bool> boolean(const char* name) const {
    ZUVO_TRY(const Json* v, required(name));
    if (!v->is_boolean()) return core::err(wrong(name, "a boolean"));
    return v->get<bool>();
  }
  Decoded<std::uint64_t> unsigned_integer(const char* name, std::uint64_t max) const {
    ZUVO_TRY(const Json* v, required(name));
    // nlohmann keeps non-negative integers unsigned; a fraction or a
    // negative number is never an unsigned integer.
    if (!v->is_number_unsigned()) return core::err(wrong(name, "an unsigned integer"));
    const auto n = v->get<std::uint64_t>();
    // The caller's max sets the range: schemaVersion 70000 against a max of 65535 fails as "not a
    // number in range".
    if (n > max) return core::err(wrong(name, "a number in range"));
    return n;
  }
  Decoded<std::optional<std::int64_t>> optional_signed(const char* name) const {
    const Json* v = optional(name);
    if (v == nullptr) return std::optional<std::int64_t>();
    // Non-negative integers arrive as unsigned, so they are checked against the int64 ceiling:
    // 9223372036854775807 passes, 9223372036854775808 fails.
    if (v->is_number_unsigned()) {
      const auto n = v->get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return core::err(wrong(name, "a signed 64-bit integer"));
      }
      return std::optional<std::int64_t>(static_cast<std::int64_t>(n));
    }
    // Only negative integers reach this point as integers; a fraction such as 1.5 fails here.
    if (!v->is_number_integer()) return core::err(wrong(name, "an integer"));
    return std::optional<std::int64_t>(v->get<std::int64_t>());
  }
  Decoded<const Json*> array(const char* name) const {
    ZUVO_TRY(const Json* v, required(name));
    if (!v->is_array()) return core::err(wrong(name, "an array"));
    return v;
  }

 private:
  static DecodeError wrong(const char* name, const char* expected) {
    return failure(std::string("`") + name + "` is not " + expected);
  }
  const Json& object_;
};

Decoded<Fields> open(const Json& value, const char* record) {
  if (!value.is_object()) return core::err(failure(std::string(record) + " is not an object"));
  return Fields(value);
}

// Stops at the first element that fails, and the whole array fails with that element's error; an
// empty array gives an empty vector.
template <class T>
Decoded<std::vector<T>> decode_array(const Json& array) {
  std::vector<T> out;
  out.reserve(array.size());
  for (const Json& element : array) {
    ZUVO_TRY(T item, decode<T>(element));
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

template <>
Decoded<WireError> decode<WireError>(const Json& value) {
  // The envelope's error member needs a text message; any other members in it are ignored.
  ZUVO_TRY(auto f, open(value, "error"));
  ZUVO_TRY(auto message, f.text("message"));
  return WireError{std::move(message)};
}

template <>
Decoded<HostSnapshot> decode<HostSnapshot>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "HostSnapshot"));
  ZUVO_TRY(auto schema,
           f.unsigned_integer("schemaVersion", std::numeric_limits<std::uint16_t>::max()));
  ZUVO_TRY(auto version, f.text("zuvoVersion"));
  ZUVO_TRY(auto runtime, f.text("runtimeStatus"));
  ZUVO_TRY(auto pi, f.text("piStatus"));
  ZUVO_TRY(auto cloud, f.text("cloudStatus"));
  // The cast cannot truncate, because unsigned_integer has already capped schema at 65535.
  return HostSnapshot{static_cast<std::uint16_t>(schema), std::move(version), std::move(runtime),
                      std::move(pi), std::move(cloud)};
}

template <>
Decoded<PiProbeResponse> decode<PiProbeResponse>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "PiProbeResponse"));
  ZUVO_TRY(auto executable, f.text("executable"));
  ZUVO_TRY(auto version, f.text("version"));
  return PiProbeResponse{std::move(executable), std::move(version)};
}

template <>
Decoded<PiStartResponse> decode<PiStartResponse>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "PiStartResponse"));
  ZUVO_TRY(auto epoch, f.text("processEpoch"));
  return PiStartResponse{std::move(epoch)};
}

template <>
Decoded<ProjectDto> decode<ProjectDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "ProjectDto"));
  ZUVO_TRY(auto id, f.text("id"));
  ZUVO_TRY(auto path, f.text("canonicalPath"));
  ZUVO_TRY(auto name, f.text("displayName"));
  // Absent or null gives nullopt; a negative value is kept, because the member is signed.
  ZUVO_TRY(auto opened, f.optional_signed("lastOpenedAt"));
  return ProjectDto{std::move(id), std::move(path), std::move(name), opened};
}

template <>
Decoded<CommandResponse> decode<CommandResponse>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "CommandResponse"));
  ZUVO_TRY(auto success, f.boolean("success"));
  ZUVO_TRY(auto error, f.optional_text("error"));
  std::optional<Json> data;
  // data may be any JSON value and is copied as received; a null data counts as absent, just like
  // a missing one.
  if (const Json* d = f.optional("data")) data = *d;
  return CommandResponse{success, std::move(data), std::move(error)};
}

template <>
Decoded<PackageEntryDto> decode<PackageEntryDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "PackageEntryDto"));
  ZUVO_TRY(auto source, f.text("source"));
  return PackageEntryDto{std::move(source)};
}

template <>
Decoded<PackageReconcileDto> decode<PackageReconcileDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "PackageReconcileDto"));
  ZUVO_TRY(auto version, f.text("piVersion"));
  ZUVO_TRY(auto entries_json, f.array("entries"));
  ZUVO_TRY(auto entries, decode_array<PackageEntryDto>(*entries_json));
  return PackageReconcileDto{std::move(version), std::move(entries)};
}

template <>
Decoded<GitStatusDto> decode<GitStatusDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "GitStatusDto"));
  ZUVO_TRY(auto clean, f.boolean("clean"));
  ZUVO_TRY(auto records_json, f.array("records"));
  std::vector<std::string> records;
  // Each record must be text; the first non-text element fails the whole status, with no member
  // name in the message.
  for (const Json& r : *records_json) {
    if (!r.is_string()) return core::err(failure("a git record is not text"));
    records.push_back(r.get<std::string>());
  }
  return GitStatusDto{clean, std::move(records)};
}

template <>
Decoded<WorkspaceFileDto> decode<WorkspaceFileDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "WorkspaceFileDto"));
  ZUVO_TRY(auto path, f.text("relativePath"));
  return WorkspaceFileDto{std::move(path)};
}

template <>
Decoded<WorkspaceFilesPageDto> decode<WorkspaceFilesPageDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "WorkspaceFilesPageDto"));
  ZUVO_TRY(auto items_json, f.array("items"));
  ZUVO_TRY(auto items, decode_array<WorkspaceFileDto>(*items_json));
  return WorkspaceFilesPageDto{std::move(items)};
}

template <>
Decoded<StderrSnapshotDto> decode<StderrSnapshotDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "StderrSnapshotDto"));
  ZUVO_TRY(auto available, f.boolean("available"));
  ZUVO_TRY(auto truncated, f.boolean("truncated"));
  return StderrSnapshotDto{available, truncated};
}

template <>
Decoded<EventDto> decode<EventDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "event"));
  ZUVO_TRY(auto type, f.text("type"));
  // The whole object is kept, "type" included, so the stream handler can read any other member of
  // it.
  return EventDto{std::move(type), value};
}

template <>
Decoded<PiOutputDto> decode<PiOutputDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "PiOutputDto"));
  ZUVO_TRY(auto type, f.text("type"));
  // data must be present but may be any value, null included; response and extension_ui_request
  // keep it without further checks.
  ZUVO_TRY(auto data, f.required("data"));
  const Json& d = *data;
  if (type == "response") return PiOutputDto{PiOutputDto::Response{d}};
  if (type == "extension_ui_request") return PiOutputDto{PiOutputDto::ExtensionUiRequest{d}};
  // Both types decode the same EventDto; only the variant alternative differs.
  if (type == "event" || type == "unknown_event") {
    ZUVO_TRY(auto event, decode<EventDto>(d));
    if (type == "event") return PiOutputDto{PiOutputDto::Event{std::move(event)}};
    return PiOutputDto{PiOutputDto::UnknownEvent{std::move(event)}};
  }
  if (type == "protocol_error") {
    ZUVO_TRY(auto inner, open(d, "protocol_error"));
    ZUVO_TRY(auto diagnostic, inner.text("diagnostic"));
    ZUVO_TRY(auto terminal, inner.boolean("terminal"));
    return PiOutputDto{PiOutputDto::ProtocolError{std::move(diagnostic), terminal}};
  }
  if (type == "process_exited") {
    ZUVO_TRY(auto inner, open(d, "process_exited"));
    // reason is required but may be any JSON value and is kept as received; stderr must be a full
    // StderrSnapshotDto.
    ZUVO_TRY(auto reason, inner.required("reason"));
    ZUVO_TRY(auto stderr_json, inner.required("stderr"));
    ZUVO_TRY(auto snapshot, decode<StderrSnapshotDto>(*stderr_json));
    return PiOutputDto{PiOutputDto::ProcessExited{*reason, snapshot}};
  }
  // Any other type string fails the whole message, so a new output kind from the host is refused
  // rather than skipped.
  return core::err(failure("unknown output type `" + type + "`"));
}

template <>
Decoded<SequencedOutputDto> decode<SequencedOutputDto>(const Json& value) {
  ZUVO_TRY(auto f, open(value, "SequencedOutputDto"));
  ZUVO_TRY(auto epoch, f.text("epoch"));
  ZUVO_TRY(auto sequence,
           f.unsigned_integer("sequence", std::numeric_limits<std::uint64_t>::max()));
  ZUVO_TRY(auto output_json, f.required("output"));
  ZUVO_TRY(auto output, decode<PiOutputDto>(*output_json));
  return SequencedOutputDto{std::move(epoch), sequence, std::move(output)};
}

template <>
Decoded<AnyValue> decode<AnyValue>(const Json& value) {
  // Never fails: every JSON value is accepted and kept as it is.
  return AnyValue{value};
}

Decoded<SequencedOutputDto> decode_sequenced_output(std::string_view text) {
  auto json = read_page_json(text);
  // Every refusal from read_page_json, whether a syntax error, a repeated member, too much depth,
  // a byte-order mark or a NUL byte, becomes this one message; the PageJsonError kind is not
  // passed on.
  if (!json) return core::err(failure("not one JSON value without repeated members"));
  return decode<SequencedOutputDto>(*json);
}

}  // namespace zuvo::desktop_ui::host
