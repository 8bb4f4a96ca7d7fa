/*
 * Reads the members of a JSON object strictly and turns each failure into a RecordError whose
 * message names the member in backticks. RecordReader::open checks that the value is an object and
 * keeps only its address, so the caller's value must outlive the reader. Each typed accessor looks
 * the member up through find. It reports MissingMember when the member is absent and WrongType
 * when the JSON kind differs, using json_type_name to word the kind it received. refuse_unknown
 * rejects the first member whose name is not in the known list. The optional_ accessors treat an
 * absent member as empty but still demand the right type when it is present.
 */
#include "zuvo/core/strict_record.hpp"

#include <limits>

#include "zuvo/core/try.hpp"

namespace zuvo::core {
namespace {

using Json = nlohmann::json;

// For example, "id" becomes "`id`", so names and received variants stand apart from the
// surrounding message text.
std::string backticked(std::string_view text) {
  std::string out = "`";
  out.append(text);
  out.push_back('`');
  return out;
}

// Items are joined with ", " and a final " or ": {a, b, c} gives "`a`, `b` or `c`", {a, b} gives
// "`a` or `b`", and an empty list gives "none".
std::string backticked_list(std::span<const std::string_view> items) {
  if (items.empty()) return "none";
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // When i + 1 equals the size, this is the last item, so it takes " or ".
    if (i > 0) out.append(i + 1 == items.size() ? " or " : ", ");
    out.append(backticked(items[i]));
  }
  return out;
}

}  // namespace

// Only non-negative integers pass. A negative integer, any float (even 3.0) and every non-number
// give nullopt. Unsigned JSON numbers take the first branch, and signed ones are accepted only
// when they are at least 0.
std::optional<std::uint64_t> as_unsigned_integer(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<std::int64_t> as_signed_integer(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // The comparison happens in the unsigned domain, so 18446744073709551615 is refused instead of
    // wrapping to -1.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
    return std::nullopt;
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// The article is part of the text so that messages read "must be a string, not an integer". Both
// integer kinds print the same, and any other kind, such as binary, falls to the default.
std::string_view json_type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "an integer";
    case Json::value_t::number_float:
      return "a floating-point number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a non-JSON value";
  }
}

namespace detail {

// For example, with what "type", received "foo" and accepted {"a", "b"}, the message is "unknown
// variant `foo` for type, expected `a` or `b`". Note that what itself is not backticked.
RecordError unknown_variant(std::string_view what, std::string_view received,
                            std::span<const std::string_view> accepted) {
  return RecordError{RecordErrorKind::UnknownVariant,
                     "unknown variant " + backticked(received) + " for " + std::string(what) +
                         ", expected " + backticked_list(accepted)};
}

RecordError wrong_variant_type(std::string_view what, const Json& v) {
  return RecordError{RecordErrorKind::WrongType, std::string(what) + " must be a string, not " +
                                                     std::string(json_type_name(v))};
}

}  // namespace detail

// A value that is not an object becomes NotAnObject here. find and refuse_unknown call get_ref for
// an object on object_, which would throw if object_ pointed at any other kind.
Result<RecordReader, RecordError> RecordReader::open(const Json& value) {
  if (!value.is_object()) {
    return err(RecordError{RecordErrorKind::NotAnObject,
                           "expected an object, not " + std::string(json_type_name(value))});
  }
  return RecordReader(&value);
}

Result<void, RecordError> RecordReader::refuse_unknown(
    std::initializer_list<std::string_view> known) const {
  // The initializer_list's storage lasts for the whole call, so the span built over it stays valid
  // while the other overload runs.
  return refuse_unknown(std::span<const std::string_view>(known.begin(), known.size()));
}

// The scan stops at the first unknown name in the object's own iteration order and reports only
// that one. The known list is searched linearly for each member.
Result<void, RecordError> RecordReader::refuse_unknown(
    std::span<const std::string_view> known) const {
  for (const auto& [name, v] : object_->get_ref<const Json::object_t&>()) {
    bool found = false;
    // The `||` keeps found true once any name has matched.
    for (const auto k : known) found = found || k == name;
    if (!found) {
      return err(RecordError{
          RecordErrorKind::UnknownMember,
          "unknown member " + backticked(name) + ", expected " + backticked_list(known)});
    }
  }
  return {};
}

// The result is nullptr when the member is absent, and otherwise points into the object the reader
// was opened on.
const Json* RecordReader::find(std::string_view name) const {
  const auto& members = object_->get_ref<const Json::object_t&>();
  const auto it = members.find(name);
  return it == members.end() ? nullptr : &it->second;
}

Presence RecordReader::presence(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return Presence::Absent;
  // This keeps an explicit null apart from a missing member, which the typed accessors below do
  // not do.
  return v->is_null() ? Presence::Null : Presence::Present;
}

RecordError RecordReader::missing(std::string_view name) {
  return RecordError{RecordErrorKind::MissingMember, "missing member " + backticked(name)};
}

std::string RecordReader::quoted_member(std::string_view name) {
  return "member " + backticked(name);
}

// The member must exist, because find(name) is dereferenced without a check. Every caller shown
// reaches this only after its own find returned non-null. Example message: "member `n` must be a
// non-negative integer, not a string".
RecordError RecordReader::wrong_type(std::string_view name, std::string_view expected) const {
  return RecordError{RecordErrorKind::WrongType, quoted_member(name) + " must be " +
                                                     std::string(expected) + ", not " +
                                                     std::string(json_type_name(*find(name)))};
}

// Any kind is returned here, null included; only absence is an error.
Result<const Json*, RecordError> RecordReader::member(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return err(missing(name));
  return v;
}

Result<std::string, RecordError> RecordReader::text(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return err(missing(name));
  // A member that holds null counts as the wrong type, not as missing.
  if (!v->is_string()) return err(wrong_type(name, "a string"));
  return v->get<std::string>();
}

Result<bool, RecordError> RecordReader::boolean(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return err(missing(name));
  if (!v->is_boolean()) return err(wrong_type(name, "a boolean"));
  return v->get<bool>();
}

Result<std::uint64_t, RecordError> RecordReader::unsigned_integer(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return err(missing(name));
  const auto u = as_unsigned_integer(*v);
  // Both -1 and 1.5 land here; the expected text says "non-negative" even though floats are
  // refused too.
  if (!u) return err(wrong_type(name, "a non-negative integer"));
  return *u;
}

Result<std::int64_t, RecordError> RecordReader::signed_integer(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return err(missing(name));
  const auto i = as_signed_integer(*v);
  // Unsigned values above INT64_MAX fail in as_signed_integer and are reported as not a 64-bit
  // integer.
  if (!i) return err(wrong_type(name, "a 64-bit integer"));
  return *i;
}

Result<const Json*, RecordError> RecordReader::array(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return err(missing(name));
  if (!v->is_array()) return err(wrong_type(name, "an array"));
  return v;
}

Result<const Json*, RecordError> RecordReader::nested_object(std::string_view name) const {
  const Json* v = find(name);
  if (v == nullptr) return err(missing(name));
  if (!v->is_object()) return err(wrong_type(name, "an object"));
  return v;
}

Result<std::optional<std::string>, RecordError> RecordReader::nullable_text(
    std::string_view name) const {
  const Json* v = find(name);
  // Absent and null both give an empty optional. Only a present non-null, non-string value is an
  // error.
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return err(wrong_type(name, "a string or null"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<std::string>, RecordError> RecordReader::optional_text(
    std::string_view name) const {
  // Unlike nullable_text, a present null passes this absence check and reaches text, which refuses
  // it as not a string.
  if (find(name) == nullptr) return std::optional<std::string>();
  ZUVO_TRY(std::string value, text(name));
  return std::optional<std::string>(std::move(value));
}

Result<std::optional<bool>, RecordError> RecordReader::optional_boolean(
    std::string_view name) const {
  // As with optional_text, only absence gives empty; a present null or wrong kind is refused by
  // boolean.
  if (find(name) == nullptr) return std::optional<bool>();
  ZUVO_TRY(const bool value, boolean(name));
  return std::optional<bool>(value);
}

Result<std::optional<std::uint64_t>, RecordError> RecordReader::optional_unsigned_integer(
    std::string_view name) const {
  // A present negative or fractional number is refused by unsigned_integer rather than treated as
  // absent.
  if (find(name) == nullptr) return std::optional<std::uint64_t>();
  ZUVO_TRY(const std::uint64_t value, unsigned_integer(name));
  return std::optional<std::uint64_t>(value);
}

}  // namespace zuvo::core
