#pragma once
// The one way outside JSON text becomes a value. nlohmann's own parser has no
// depth limit (deep input exhausts the stack), skips a leading byte-order mark
// and stops at a NUL byte when handed a C string; this reader closes those gaps
// and never throws.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"

namespace zuvo::core {

// Deepest accepted nesting of arrays and objects; the next opening bracket or
// brace is refused.
inline constexpr std::size_t kJsonMaxDepth = 127;

// Longest reader message, in bytes; messages are always valid UTF-8.
inline constexpr std::size_t kJsonMessageMaxBytes = 200;

enum class JsonReadErrorKind {
  Syntax,         // not exactly one JSON value surrounded by space, tab, LF or CR
  TooDeep,        // arrays and objects nested deeper than kJsonMaxDepth
  ByteOrderMark,  // the text starts with EF BB BF
  NulByte,        // a NUL byte anywhere in the text
};

struct JsonReadError {
  JsonReadErrorKind kind;
  // English description with line and column where known, e.g. "parse error at
  // line 1, column 1: syntax error while parsing value - unexpected end of input; ...".
  std::string message;
};

// Parses `text` as exactly one JSON value. Numbers keep nlohmann's kinds:
// non-negative integers unsigned, negative integers signed, anything with a
// fraction or exponent (or too large for 64 bits) floating point. A later
// duplicate member replaces an earlier one.
Result<nlohmann::json, JsonReadError> read_json(std::string_view text);

namespace detail {
// The fast path of read_json for the common case: the value nlohmann would build, or nothing when
// `text` needs nlohmann itself (an error, an escaped surrogate half, a number at the edge of its
// kind, nesting past the limit). Exposed for its tests.
std::optional<nlohmann::json> read_json_directly(std::string_view text);
}  // namespace detail

}  // namespace zuvo::core
