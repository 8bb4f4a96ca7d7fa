#pragma once
// UTF-8 checks and conversions shared by the host and the page. Text from Pi,
// from files and from the page is only trusted after one of these has looked at it.

#include <cstddef>
#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"

namespace zuvo::core {

// Where a byte string stops being well-formed UTF-8.
struct Utf8Error {
  // Offset of the first byte of the faulty sequence; every byte before it is valid.
  std::size_t valid_up_to = 0;
  // Length of the maximal ill-formed subpart at `valid_up_to`; 0 when the input
  // ends inside a sequence that could still have been completed.
  std::size_t error_len = 0;

  bool ends_inside_sequence() const { return error_len == 0; }
  // English description naming the offset and the kind of fault, e.g.
  // "invalid byte sequence of length 1 at index 5" or
  // "input ends inside a byte sequence that starts at index 7".
  std::string describe() const;

  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// Strict check (no surrogates, no overlong forms, nothing above U+10FFFF).
Result<void, Utf8Error> validate_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal ill-formed subpart with one U+FFFD; valid input comes back unchanged.
std::string decode_utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string_view bytes, std::string& out);

// The longest prefix of valid UTF-8 `text` that is at most `max_bytes` long and
// does not cut a character in two.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// Unicode White_Space property (the 25 code points of the character database).
bool is_unicode_white_space(char32_t c);

// Removes Unicode White_Space from both ends of valid UTF-8 `text`.
std::string_view trim_unicode_white_space(std::string_view text);

// Number of Unicode scalar values in valid UTF-8 `text` (what a user counts as
// characters for length limits).
std::size_t count_scalar_values(std::string_view text);

}  // namespace zuvo::core
