#pragma once
// Reading records out of already-parsed JSON without lenient conversions: a
// member the record does not define is refused, null is told apart from
// absent, and numbers must already be of the asked kind (1500.5 and -1 are not
// unsigned integers, "5" is not a number).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"

namespace zuvo::core {

enum class RecordErrorKind {
  NotAnObject,     // the record itself is not a JSON object
  MissingMember,   // a required member is absent
  UnknownMember,   // a member the record does not define
  WrongType,       // a member (or the value) has the wrong JSON type
  UnknownVariant,  // a tag or enumeration text that names no variant
};

struct RecordError {
  RecordErrorKind kind;
  // English description naming the member and, where useful, what was
  // accepted, e.g. "unknown member `verbose`, expected `type`".
  std::string message;
};

// Strict type predicates. Integers count whatever nlohmann kind holds them
// (a value built from a C++ int is "signed" even when positive); floating-point
// numbers never count as integers, whatever their value.
std::optional<std::uint64_t> as_unsigned_integer(const nlohmann::json& v);
std::optional<std::int64_t> as_signed_integer(const nlohmann::json& v);
// The name of a value's JSON type for messages: "null", "a boolean", "a string", ...
std::string_view json_type_name(const nlohmann::json& v);

enum class Presence { Absent, Null, Present };

// One accepted text of an enumeration or tag and the value it stands for.
template <class E>
struct VariantName {
  std::string_view text;
  E value;
};

// Reads a string that must equal one of `names` byte for byte. Any other
// string is UnknownVariant (naming the text received and the accepted ones);
// any other JSON type is WrongType. `what` names the value in messages.
template <class E>
Result<E, RecordError> read_variant(const nlohmann::json& v, std::span<const VariantName<E>> names,
                                    std::string_view what);

// A view of one JSON object being read as a record. Holds a pointer to the
// object, which must outlive the reader.
class RecordReader {
 public:
  // Refuses anything but an object (NotAnObject).
  static Result<RecordReader, RecordError> open(const nlohmann::json& value);

  const nlohmann::json& object() const { return *object_; }

  // Refuses the record when it holds a member whose name is not in `known`.
  Result<void, RecordError> refuse_unknown(std::initializer_list<std::string_view> known) const;
  Result<void, RecordError> refuse_unknown(std::span<const std::string_view> known) const;

  Presence presence(std::string_view name) const;
  // The member, or nullptr when absent (a JSON null is returned as a value).
  const nlohmann::json* find(std::string_view name) const;

  // Required member of any JSON type (null included).
  Result<const nlohmann::json*, RecordError> member(std::string_view name) const;

  // Required members: absent is MissingMember, any other type (null
  // included) is WrongType.
  Result<std::string, RecordError> text(std::string_view name) const;
  Result<bool, RecordError> boolean(std::string_view name) const;
  Result<std::uint64_t, RecordError> unsigned_integer(std::string_view name) const;
  Result<std::int64_t, RecordError> signed_integer(std::string_view name) const;
  Result<const nlohmann::json*, RecordError> array(std::string_view name) const;
  Result<const nlohmann::json*, RecordError> nested_object(std::string_view name) const;

  // Optional text: absent and null both mean none.
  Result<std::optional<std::string>, RecordError> nullable_text(std::string_view name) const;
  // Optional members where null is refused (WrongType): absent means none.
  Result<std::optional<std::string>, RecordError> optional_text(std::string_view name) const;
  Result<std::optional<bool>, RecordError> optional_boolean(std::string_view name) const;
  Result<std::optional<std::uint64_t>, RecordError> optional_unsigned_integer(
      std::string_view name) const;

  // Required tag or enumeration member, read by read_variant.
  template <class E>
  Result<E, RecordError> variant(std::string_view name,
                                 std::span<const VariantName<E>> names) const {
    const nlohmann::json* v = find(name);
    if (v == nullptr) return err(missing(name));
    return read_variant(*v, names, quoted_member(name));
  }

 private:
  explicit RecordReader(const nlohmann::json* object) : object_(object) {}
  static RecordError missing(std::string_view name);
  static std::string quoted_member(std::string_view name);
  RecordError wrong_type(std::string_view name, std::string_view expected) const;

  const nlohmann::json* object_;
};

namespace detail {
RecordError unknown_variant(std::string_view what, std::string_view received,
                            std::span<const std::string_view> accepted);
RecordError wrong_variant_type(std::string_view what, const nlohmann::json& v);
}  // namespace detail

template <class E>
Result<E, RecordError> read_variant(const nlohmann::json& v, std::span<const VariantName<E>> names,
                                    std::string_view what) {
  if (!v.is_string()) return err(detail::wrong_variant_type(what, v));
  const auto& s = v.get_ref<const std::string&>();
  for (const auto& n : names) {
    if (n.text == s) return n.value;
  }
  std::vector<std::string_view> accepted;
  accepted.reserve(names.size());
  for (const auto& n : names) accepted.push_back(n.text);
  return err(detail::unknown_variant(what, s, accepted));
}

}  // namespace zuvo::core
