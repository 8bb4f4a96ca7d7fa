#pragma once
// Dates and times in RFC 3339 text, held as UTC seconds plus nanoseconds. Any
// UTC instant of the years 0000 to 9999 is representable and prints back
// exactly, so signed expiry times survive a read-print round trip.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"

namespace zuvo::core {

enum class Rfc3339Error {
  Malformed,        // not the shape date "T" time [fraction] offset
  FieldOutOfRange,  // month, day, hour, minute, second or offset outside its range
  YearOutOfRange,   // the instant, moved to UTC, falls outside the years 0000 to 9999
};

// English diagnostic for logs and reader messages.
std::string_view describe(Rfc3339Error error);

// One instant in UTC, exact to the nanosecond. Values always lie between
// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59.999999999Z.
class UtcDateTime {
 public:
  static constexpr std::int64_t kMinUnixSeconds = -62167219200;  // 0000-01-01T00:00:00Z
  static constexpr std::int64_t kMaxUnixSeconds = 253402300799;  // 9999-12-31T23:59:59Z
  static constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

  // 1970-01-01T00:00:00Z.
  UtcDateTime() = default;

  // Refuses seconds outside the supported years and nanoseconds of a second or more.
  static Result<UtcDateTime, Rfc3339Error> from_unix(std::int64_t seconds, std::uint32_t nanos);

  // The system clock's current time.
  static UtcDateTime now();

  std::int64_t unix_seconds() const { return seconds_; }
  std::uint32_t nanos() const { return nanos_; }

  friend auto operator<=>(const UtcDateTime&, const UtcDateTime&) = default;

 private:
  UtcDateTime(std::int64_t seconds, std::uint32_t nanos) : seconds_(seconds), nanos_(nanos) {}

  std::int64_t seconds_ = 0;
  std::uint32_t nanos_ = 0;
};

// Reads "YYYY-MM-DD" "T" "hh:mm:ss", an optional fraction of 1 to 9 digits and
// an offset "Z" or "+hh:mm"/"-hh:mm" ("t" and "z" accepted too). Leap seconds
// (second 60) are refused: they have no exact UTC seconds value to sign or compare.
Result<UtcDateTime, Rfc3339Error> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDThh:mm:ss", the fraction only when it is not zero (3, 6 or 9
// digits, the fewest that show it exactly), then "+00:00".
std::string format_rfc3339(const UtcDateTime& time);

// As format_rfc3339, ending in "Z" instead of "+00:00".
std::string format_rfc3339_z(const UtcDateTime& time);

}  // namespace zuvo::core
