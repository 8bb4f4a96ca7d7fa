/*
 * Converts between RFC 3339 text and UtcDateTime, a count of Unix seconds plus nanoseconds limited
 * to the years 0000 through 9999 in UTC. Parsing reads fixed-width fields with read_digits and
 * expect, checks syntax before field ranges, turns the local date and time into seconds with
 * days_from_civil and subtracts the offset; from_unix then enforces the year range. Formatting
 * goes the other way through civil_from_days and always writes UTC, the two public formatters
 * differing only in suffix.
 */
#include "zuvo/core/rfc3339.hpp"

#include <chrono>
#include <cstdio>

namespace zuvo::core {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, in 64-bit arithmetic so
// that no year of 0000 to 9999 can overflow (the C library's timegm is not
// defined for all of them on every platform).
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  // Years are counted from March so the leap day falls at the end of a year; 146097 is the days in
  // 400 Gregorian years and 719468 the days from 0000-03-01 to 1970-01-01. For 1970-01-01: year
  // becomes 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  // Rounds toward negative infinity so negative years land in the right era.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

constexpr CivilDate civil_from_days(std::int64_t days) {
  // Inverse of days_from_civil: shifts the epoch to 0000-03-01, splits off 400-year eras by floor
  // division, then recovers the year, March-based month and day within the era.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned mp = (5 * day_of_year + 2) / 153;
  const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year =
      static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

static_assert(days_from_civil(1970, 1, 1) == 0);
// Pins kMinUnixSeconds to 0000-01-01T00:00:00 and kMaxUnixSeconds to the last second of 9999, so
// the constants cannot drift from the date arithmetic.
static_assert(days_from_civil(0, 1, 1) * kSecondsPerDay == UtcDateTime::kMinUnixSeconds);
static_assert(days_from_civil(10000, 1, 1) * kSecondsPerDay - 1 == UtcDateTime::kMaxUnixSeconds);

constexpr bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Reads exactly `count` ASCII digits at `pos`, advancing it.
bool read_digits(std::string_view text, std::size_t& pos, std::size_t count, unsigned& value) {
  // pos only advances past characters already read, so it never exceeds text.size() and the
  // subtraction cannot wrap.
  if (text.size() - pos < count) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  pos += count;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

std::string format_with_suffix(const UtcDateTime& time, std::string_view suffix) {
  const std::int64_t seconds = time.unix_seconds();
  // Floor division: times before 1970 still fall on the right day.
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t second_of_day = seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                             static_cast<long long>(date.year), date.month, date.day,
                             static_cast<long long>(second_of_day / 3600),
                             static_cast<long long>(second_of_day / 60 % 60),
                             static_cast<long long>(second_of_day % 60));
  std::string out(buffer, static_cast<std::size_t>(length));
  const std::uint32_t nanos = time.nanos();
  if (nanos != 0) {
    // The fraction is trimmed to 3, 6 or 9 digits, whichever shows it exactly: 120'000 nanoseconds
    // is not a whole millisecond but is a whole microsecond, so it prints as .000120.
    if (nanos % 1'000'000 == 0) {
      length = std::snprintf(buffer, sizeof buffer, ".%03u", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      length = std::snprintf(buffer, sizeof buffer, ".%06u", nanos / 1'000);
    } else {
      length = std::snprintf(buffer, sizeof buffer, ".%09u", nanos);
    }
    out.append(buffer, static_cast<std::size_t>(length));
  }
  out.append(suffix);
  return out;
}

}  // namespace

std::string_view describe(Rfc3339Error error) {
  switch (error) {
    case Rfc3339Error::Malformed:
      return "not an RFC 3339 date and time with an offset";
    case Rfc3339Error::FieldOutOfRange:
      return "a date, time or offset field is out of range";
    case Rfc3339Error::YearOutOfRange:
      return "the time in UTC lies outside the years 0000 to 9999";
  }
  // Reached only for a value outside the named enumerators.
  return "invalid RFC 3339 date and time";
}

Result<UtcDateTime, Rfc3339Error> UtcDateTime::from_unix(std::int64_t seconds,
                                                         std::uint32_t nanos) {
  // nanos is checked first, so a call failing both tests reports FieldOutOfRange.
  if (nanos >= kNanosPerSecond) return err(Rfc3339Error::FieldOutOfRange);
  if (seconds < kMinUnixSeconds || seconds > kMaxUnixSeconds) {
    return err(Rfc3339Error::YearOutOfRange);
  }
  return UtcDateTime(seconds, nanos);
}

UtcDateTime UtcDateTime::now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Flooring keeps the nanosecond part between 0 and 999'999'999 even for clock values before
  // 1970.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return UtcDateTime(seconds.count(), static_cast<std::uint32_t>(nanos.count()));
}

Result<UtcDateTime, Rfc3339Error> parse_rfc3339(std::string_view text) {
  std::size_t pos = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(text, pos, 4, year) || !expect(text, pos, '-') ||
      !read_digits(text, pos, 2, month) || !expect(text, pos, '-') ||
      !read_digits(text, pos, 2, day)) {
    return err(Rfc3339Error::Malformed);
  }
  // Both T and t are accepted as the separator, as are Z and z for the offset below.
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) {
    return err(Rfc3339Error::Malformed);
  }
  ++pos;
  if (!read_digits(text, pos, 2, hour) || !expect(text, pos, ':') ||
      !read_digits(text, pos, 2, minute) || !expect(text, pos, ':') ||
      !read_digits(text, pos, 2, second)) {
    return err(Rfc3339Error::Malformed);
  }

  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // More than nine digits cannot be kept exactly; refusing beats rounding a signed time.
      if (++digits > 9) return err(Rfc3339Error::Malformed);
      nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      ++pos;
    }
    if (digits == 0) return err(Rfc3339Error::Malformed);
    // Pads the digits read out to nanoseconds: .5 reads nanos 5 with one digit, then eight
    // multiplications by 10 give 500'000'000.
    for (; digits < 9; ++digits) nanos *= 10;
  }

  std::int64_t offset_seconds = 0;
  if (pos >= text.size()) return err(Rfc3339Error::Malformed);
  const char designator = text[pos++];
  if (designator == '+' || designator == '-') {
    unsigned offset_hour = 0, offset_minute = 0;
    if (!read_digits(text, pos, 2, offset_hour) || !expect(text, pos, ':') ||
        !read_digits(text, pos, 2, offset_minute)) {
      return err(Rfc3339Error::Malformed);
    }
    // Offset fields are range-checked here, but date and time fields only after the whole text
    // parses, so text with bad syntax reports Malformed even when a field is also out of range.
    if (offset_hour > 23 || offset_minute > 59) return err(Rfc3339Error::FieldOutOfRange);
    offset_seconds = static_cast<std::int64_t>(offset_hour) * 3600 + offset_minute * 60;
    if (designator == '-') offset_seconds = -offset_seconds;
  } else if (designator != 'Z' && designator != 'z') {
    return err(Rfc3339Error::Malformed);
  }
  if (pos != text.size()) return err(Rfc3339Error::Malformed);

  // A seconds field of 60 gives FieldOutOfRange, and February 29 passes only in leap years of the
  // four-digit year.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return err(Rfc3339Error::FieldOutOfRange);
  }
  const std::int64_t local = days_from_civil(year, month, day) * kSecondsPerDay +
                             static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second;
  // Subtracting the offset gives UTC: 10:00:00+02:00 becomes 08:00:00Z. This can move an in-range
  // year outside 0000 to 9999, as 0000-01-01T00:30:00+01:00 does, which from_unix reports as
  // YearOutOfRange.
  return UtcDateTime::from_unix(local - offset_seconds, nanos);
}

// Both formatters write the time in UTC; this one ends with +00:00 and the next with Z.
std::string format_rfc3339(const UtcDateTime& time) { return format_with_suffix(time, "+00:00"); }

std::string format_rfc3339_z(const UtcDateTime& time) { return format_with_suffix(time, "Z"); }

}  // namespace zuvo::core
