#pragma once
// Compact JSON output with one escaping rule everywhere: quotation mark and
// reverse solidus escaped, \b \f \n \r \t in their short forms, other bytes
// below 0x20 as \u00xx with lower-case hex, everything else (0x7F, U+2028,
// all non-ASCII text) written raw as UTF-8. Objects held in nlohmann values are
// written in byte order of their member names at every depth. Invalid UTF-8 is
// reported as a value, never thrown.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"

namespace zuvo::core {

enum class JsonWriteError {
  InvalidUtf8,      // a string or member name is not valid UTF-8
  Unrepresentable,  // a binary or discarded value, which JSON text cannot hold
};

// Appends the quoted, escaped form of `text`. On error `out` is left as it was.
Result<void, JsonWriteError> append_json_string(std::string_view text, std::string& out);

// Appends the compact text of `value`. On error `out` is left as it was.
// Floating-point numbers use the shortest text that reads back to the same
// double, with ".0" on integral values; NaN and infinities are written as null.
Result<void, JsonWriteError> append_json(const nlohmann::json& value, std::string& out);

// The compact text of `value`.
Result<std::string, JsonWriteError> write_json(const nlohmann::json& value);

// Writes one object whose first members come in an order the caller chooses
// (records with a fixed member order), followed if wanted by the members of a
// map in byte order of their names. The first error sticks; `finish` reports it.
//
//   OrderedObjectWriter w(out);
//   w.string("type", "response").string("id", id).boolean("success", true);
//   w.remaining(extra);
//   auto done = w.finish();
class OrderedObjectWriter {
 public:
  // Appends "{" to `out`, which must outlive the writer.
  explicit OrderedObjectWriter(std::string& out);

  OrderedObjectWriter& string(std::string_view name, std::string_view value);
  OrderedObjectWriter& boolean(std::string_view name, bool value);
  OrderedObjectWriter& unsigned_integer(std::string_view name, std::uint64_t value);
  OrderedObjectWriter& signed_integer(std::string_view name, std::int64_t value);
  OrderedObjectWriter& null(std::string_view name);
  OrderedObjectWriter& value(std::string_view name, const nlohmann::json& v);
  // `json_text` must already be compact JSON written by this library (a nested
  // ordered record); it is copied as is.
  OrderedObjectWriter& raw(std::string_view name, std::string_view json_text);

  // Every member of `object` (which must be an object; anything else is
  // ignored) whose name is not in `skip`, in byte order of names.
  OrderedObjectWriter& remaining(const nlohmann::json& object,
                                 std::initializer_list<std::string_view> skip = {});

  // Appends "}". On error `out` is restored to what it held before the writer
  // was made.
  Result<void, JsonWriteError> finish();

 private:
  void name(std::string_view member);

  std::string& out_;
  std::size_t start_;
  bool first_ = true;
  bool failed_ = false;
  JsonWriteError error_ = JsonWriteError::InvalidUtf8;
};

}  // namespace zuvo::core
