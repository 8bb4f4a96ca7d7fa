#pragma once
// Version-7 UUIDs: time-ordered request ids in the 36-character lower-case
// hyphenated form ("0190b6e4-7c3a-7d2e-9f41-5b8c2a1d0e33").

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuvo::core {

inline constexpr std::size_t kUuidTextLength = 36;

// A fresh id: the current Unix time in milliseconds in the first 48 bits, the
// version and variant bits set, the other 74 bits from the system's secure
// random source. Thread-safe.
std::string new_uuid_v7();

// The deterministic core of new_uuid_v7, for tests and callers with their own
// clock: `unix_ms` is truncated to 48 bits, `random` fills the remaining bits.
std::string format_uuid_v7(std::uint64_t unix_ms, const std::array<std::uint8_t, 10>& random);

// True for the 36-character lower-case hyphenated form of a version-7 UUID
// with the RFC 9562 variant.
bool is_uuid_v7_text(std::string_view text);

}  // namespace zuvo::core
