/*
 * Serializes nlohmann::json values and hand-built objects as compact JSON text appended to a
 * caller's string. append_value walks a value recursively, with append_escaped for strings and
 * names and append_integer or append_float for numbers. append_json and write_json wrap it so that
 * a failure leaves the caller's string as it was. OrderedObjectWriter builds one object whose
 * members appear in call order, using the same helpers and a sticky failure flag until finish()
 * closes the brace or truncates all it wrote. Strings are checked as UTF-8 before escaping, so
 * bytes of 0x80 and above pass through raw.
 */
#include "zuvo/core/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include "zuvo/core/try.hpp"
#include "zuvo/core/utf8.hpp"

namespace zuvo::core {
namespace {

using Json = nlohmann::json;

// Bytes that cannot appear raw inside a JSON string.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Only bytes that needs_escape flags are rewritten; the bytes between are copied in bulk, with run
// marking where the pending unescaped stretch begins. For the text a"b it appends a, then \", then
// the tail b once the loop ends.
void append_escaped(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

template <class Int>
void append_integer(Int v, std::string& out) {
  // 24 chars hold the longest 64-bit value: 20 digits for the largest unsigned, or a sign and 19
  // digits for the smallest signed.
  std::array<char, 24> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), r.ptr);
}

void append_float(double v, std::string& out) {
  // JSON has no NaN or infinity, so such values are written as null instead of text no parser
  // accepts.
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  std::array<char, 64> buf;
  char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), end);
}

// Appends without restoring `out` on failure; the public entry points do that.
bool append_value(const Json& v, std::string& out, JsonWriteError& error) {
  // Every false return sets error first, here or in a nested call, and stops at once, leaving
  // partial text in out for the caller to cut away.
  switch (v.type()) {
    case Json::value_t::null:
      out.append("null");
      return true;
    case Json::value_t::boolean:
      out.append(v.get<bool>() ? "true" : "false");
      return true;
    case Json::value_t::number_unsigned:
      append_integer(v.get<Json::number_unsigned_t>(), out);
      return true;
    case Json::value_t::number_integer:
      append_integer(v.get<Json::number_integer_t>(), out);
      return true;
    case Json::value_t::number_float:
      append_float(v.get<Json::number_float_t>(), out);
      return true;
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      if (!is_valid_utf8(s)) {
        error = JsonWriteError::InvalidUtf8;
        return false;
      }
      append_escaped(s, out);
      return true;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_value(item, out, error)) return false;
      }
      out.push_back(']');
      return true;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      // nlohmann keeps members in a std::map<std::string, ...>, whose order is
      // the byte order of the names.
      for (const auto& [name, item] : v.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        if (!is_valid_utf8(name)) {
          error = JsonWriteError::InvalidUtf8;
          return false;
        }
        append_escaped(name, out);
        out.push_back(':');
        if (!append_value(item, out, error)) return false;
      }
      out.push_back('}');
      return true;
    }
    // Binary values and the discarded marker have no JSON text form.
    case Json::value_t::binary:
    case Json::value_t::discarded:
    default:
      error = JsonWriteError::Unrepresentable;
      return false;
  }
}

}  // namespace

Result<void, JsonWriteError> append_json_string(std::string_view text, std::string& out) {
  if (!is_valid_utf8(text)) return err(JsonWriteError::InvalidUtf8);
  append_escaped(text, out);
  return {};
}

Result<void, JsonWriteError> append_json(const Json& value, std::string& out) {
  const std::size_t start = out.size();
  // The initial value is never reported, because append_value assigns error on every false return;
  // on failure out is cut back to start.
  JsonWriteError error = JsonWriteError::InvalidUtf8;
  if (append_value(value, out, error)) return {};
  out.resize(start);
  return err(error);
}

Result<std::string, JsonWriteError> write_json(const Json& value) {
  std::string out;
  ZUVO_TRY_VOID(append_json(value, out));
  return out;
}

// Records where the object begins so finish() can remove it entirely; callers add members and then
// call finish() once to close it.
OrderedObjectWriter::OrderedObjectWriter(std::string& out) : out_(out), start_(out.size()) {
  out_.push_back('{');
}

// Writes the separating comma and the quoted name; a name that is not valid UTF-8 sets the sticky
// failure, after which every member method returns without writing.
void OrderedObjectWriter::name(std::string_view member) {
  if (!first_) out_.push_back(',');
  first_ = false;
  if (auto r = append_json_string(member, out_); !r) {
    failed_ = true;
    error_ = r.error();
    return;
  }
  out_.push_back(':');
}

OrderedObjectWriter& OrderedObjectWriter::string(std::string_view member, std::string_view v) {
  if (failed_) return *this;
  name(member);
  if (failed_) return *this;
  if (auto r = append_json_string(v, out_); !r) {
    failed_ = true;
    error_ = r.error();
  }
  return *this;
}

OrderedObjectWriter& OrderedObjectWriter::boolean(std::string_view member, bool v) {
  if (failed_) return *this;
  name(member);
  if (!failed_) out_.append(v ? "true" : "false");
  return *this;
}

OrderedObjectWriter& OrderedObjectWriter::unsigned_integer(std::string_view member,
                                                           std::uint64_t v) {
  if (failed_) return *this;
  name(member);
  if (!failed_) append_integer(v, out_);
  return *this;
}

OrderedObjectWriter& OrderedObjectWriter::signed_integer(std::string_view member, std::int64_t v) {
  if (failed_) return *this;
  name(member);
  if (!failed_) append_integer(v, out_);
  return *this;
}

OrderedObjectWriter& OrderedObjectWriter::null(std::string_view member) {
  if (failed_) return *this;
  name(member);
  if (!failed_) out_.append("null");
  return *this;
}

OrderedObjectWriter& OrderedObjectWriter::value(std::string_view member, const Json& v) {
  if (failed_) return *this;
  name(member);
  // append_value writes its error straight into error_.
  if (!failed_ && !append_value(v, out_, error_)) failed_ = true;
  return *this;
}

OrderedObjectWriter& OrderedObjectWriter::raw(std::string_view member, std::string_view json_text) {
  if (failed_) return *this;
  name(member);
  // json_text is appended unchanged, so it must already be one complete JSON value.
  if (!failed_) out_.append(json_text);
  return *this;
}

// Copies the members of object not named in skip, in the object's name order, so members already
// written explicitly can be listed in skip to avoid writing them twice. A non-object argument
// writes nothing; the first failing member stops the loop.
OrderedObjectWriter& OrderedObjectWriter::remaining(const Json& object,
                                                    std::initializer_list<std::string_view> skip) {
  if (failed_ || !object.is_object()) return *this;
  for (const auto& [member, v] : object.get_ref<const Json::object_t&>()) {
    bool skipped = false;
    for (const auto s : skip) skipped = skipped || s == member;
    if (!skipped) value(member, v);
    if (failed_) break;
  }
  return *this;
}

Result<void, JsonWriteError> OrderedObjectWriter::finish() {
  if (failed_) {
    // Truncating to start_ also drops the opening brace and every member written so far, leaving
    // out as it was before construction.
    out_.resize(start_);
    return err(error_);
  }
  out_.push_back('}');
  return {};
}

}  // namespace zuvo::core
