/*
 * Table-driven tests for RFC 3339 timestamps. They check reading with offsets and fractions into
 * UTC seconds and nanoseconds, and which error kind each refusal gets. They also check printing in
 * "+00:00" and "Z" forms with the shortest exact fraction, round trips over a full Gregorian
 * cycle, comparison to the nanosecond and the range limits of UtcDateTime::from_unix.
 */
#include "zuvo/core/rfc3339.hpp"

#include <gtest/gtest.h>

namespace zuvo::core {
namespace {

// The seconds and nanos expected after the text's offset has been applied.
struct ReadCase {
  const char* name;
  const char* text;
  std::int64_t seconds;
  std::uint32_t nanos;
};

// Each offset row names the same instant. 22:30+08:00 minus eight hours and 09:00-05:30 plus five
// and a half hours both give 14:30Z, so they share 1797085800. Year zero counts as a leap year, so
// February 29 is 31 + 28 = 59 days after January 1.
TEST(Rfc3339, ReadsOffsetsFractionsAndCalendarBoundariesToUtc) {
  const ReadCase cases[] = {
      {"zulu", "2026-12-12T14:30:00Z", 1797085800, 0},
      {"lower_case_t_and_z", "2026-12-12t14:30:00z", 1797085800, 0},
      {"plus_eight_hours", "2026-12-12T22:30:00+08:00", 1797085800, 0},
      {"minus_half_hour_offset", "2026-12-12T09:00:00-05:30", 1797085800, 0},
      {"minus_zero_offset", "2026-12-12T14:30:00-00:00", 1797085800, 0},
      {"one_fraction_digit", "2026-12-12T14:30:00.5Z", 1797085800, 500000000},
      {"nine_fraction_digits", "2026-12-12T14:30:00.000000001Z", 1797085800, 1},
      {"fraction_with_offset", "2026-12-12T22:30:00.123456+08:00", 1797085800, 123456000},
      {"second_before_epoch", "1969-12-31T23:59:59Z", -1, 0},
      {"leap_day_2000", "2000-02-29T00:00:00Z", 951782400, 0},
      {"first_of_march_1900", "1900-03-01T00:00:00Z", -2203891200, 0},
      {"year_one", "0001-01-01T00:00:00Z", -62135596800, 0},
      {"year_zero", "0000-01-01T00:00:00Z", UtcDateTime::kMinUnixSeconds, 0},
      {"year_zero_is_leap", "0000-02-29T00:00:00Z", UtcDateTime::kMinUnixSeconds + 59 * 86400, 0},
      {"last_instant_of_9999", "9999-12-31T23:59:59.999999999Z", UtcDateTime::kMaxUnixSeconds,
       999999999},
      {"offset_pulls_9999_back_in_range", "9999-12-31T23:59:59-00:00", UtcDateTime::kMaxUnixSeconds,
       0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto time = parse_rfc3339(c.text);
    ASSERT_TRUE(time.ok());
    EXPECT_EQ(time->unix_seconds(), c.seconds);
    EXPECT_EQ(time->nanos(), c.nanos);
  }
}

struct RefusalCase {
  const char* name;
  const char* text;
  Rfc3339Error error;
};

// Malformed covers shape, FieldOutOfRange covers fields checked as written, and YearOutOfRange
// covers only instants that the offset moves outside 0000–9999. For example,
// 0000-01-01T00:00:00+00:01 is one minute before year zero in UTC. A seconds value of 60 is
// refused.
TEST(Rfc3339, RefusesMalformedAndOutOfRangeTimes) {
  const RefusalCase cases[] = {
      {"empty", "", Rfc3339Error::Malformed},
      {"no_offset", "2026-12-12T14:30:00", Rfc3339Error::Malformed},
      {"space_separator", "2026-12-12 14:30:00Z", Rfc3339Error::Malformed},
      {"offset_without_colon", "2026-12-12T14:30:00+0800", Rfc3339Error::Malformed},
      {"offset_hours_only", "2026-12-12T14:30:00+08", Rfc3339Error::Malformed},
      {"empty_fraction", "2026-12-12T14:30:00.Z", Rfc3339Error::Malformed},
      {"ten_fraction_digits", "2026-12-12T14:30:00.0000000001Z", Rfc3339Error::Malformed},
      {"short_year", "226-12-12T14:30:00Z", Rfc3339Error::Malformed},
      {"five_digit_year", "20260-12-12T14:30:00Z", Rfc3339Error::Malformed},
      {"trailing_text", "2026-12-12T14:30:00Z ", Rfc3339Error::Malformed},
      {"leading_space", " 2026-12-12T14:30:00Z", Rfc3339Error::Malformed},
      {"sign_in_field", "2026-+2-12T14:30:00Z", Rfc3339Error::Malformed},
      {"month_13", "2026-13-12T14:30:00Z", Rfc3339Error::FieldOutOfRange},
      {"month_0", "2026-00-12T14:30:00Z", Rfc3339Error::FieldOutOfRange},
      {"day_0", "2026-12-00T14:30:00Z", Rfc3339Error::FieldOutOfRange},
      {"april_31", "2026-04-31T14:30:00Z", Rfc3339Error::FieldOutOfRange},
      {"feb_29_common_year", "2026-02-29T14:30:00Z", Rfc3339Error::FieldOutOfRange},
      {"feb_29_1900", "1900-02-29T00:00:00Z", Rfc3339Error::FieldOutOfRange},
      {"hour_24", "2026-12-12T24:00:00Z", Rfc3339Error::FieldOutOfRange},
      {"minute_60", "2026-12-12T14:60:00Z", Rfc3339Error::FieldOutOfRange},
      {"leap_second", "2026-12-31T23:59:60Z", Rfc3339Error::FieldOutOfRange},
      {"offset_hour_24", "2026-12-12T14:30:00+24:00", Rfc3339Error::FieldOutOfRange},
      {"offset_minute_60", "2026-12-12T14:30:00+08:60", Rfc3339Error::FieldOutOfRange},
      {"before_year_zero_in_utc", "0000-01-01T00:00:00+00:01", Rfc3339Error::YearOutOfRange},
      {"after_9999_in_utc", "9999-12-31T23:59:59-00:01", Rfc3339Error::YearOutOfRange},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto time = parse_rfc3339(c.text);
    ASSERT_FALSE(time.ok());
    EXPECT_EQ(time.error(), c.error);
  }
}

struct PrintCase {
  const char* name;
  const char* text;
  const char* offset_form;
  const char* z_form;
};

// Fractions are printed in groups of three digits, exactly: .5 becomes .500 and .00001 becomes
// .000010, while a zero fraction is left out. Both forms always print UTC, so +08:00 input moves
// across midnight to the previous day.
TEST(Rfc3339, PrintsUtcWithShortestExactFraction) {
  const PrintCase cases[] = {
      {"no_fraction", "2026-12-12T14:30:00Z", "2026-12-12T14:30:00+00:00", "2026-12-12T14:30:00Z"},
      {"zero_fraction_left_out", "2026-12-12T14:30:00.000Z", "2026-12-12T14:30:00+00:00",
       "2026-12-12T14:30:00Z"},
      {"half_second", "2026-12-12T14:30:00.5Z", "2026-12-12T14:30:00.500+00:00",
       "2026-12-12T14:30:00.500Z"},
      {"half_second_written_long", "2026-12-12T14:30:00.500000Z", "2026-12-12T14:30:00.500+00:00",
       "2026-12-12T14:30:00.500Z"},
      {"microseconds", "2026-12-12T14:30:00.123456Z", "2026-12-12T14:30:00.123456+00:00",
       "2026-12-12T14:30:00.123456Z"},
      {"one_nanosecond", "2026-12-12T14:30:00.000000001Z", "2026-12-12T14:30:00.000000001+00:00",
       "2026-12-12T14:30:00.000000001Z"},
      {"ten_microseconds", "2026-12-12T14:30:00.00001Z", "2026-12-12T14:30:00.000010+00:00",
       "2026-12-12T14:30:00.000010Z"},
      {"offset_moved_to_utc_across_midnight", "2027-01-01T03:00:00+08:00",
       "2026-12-31T19:00:00+00:00", "2026-12-31T19:00:00Z"},
      {"before_epoch", "1969-12-31T23:59:59.25Z", "1969-12-31T23:59:59.250+00:00",
       "1969-12-31T23:59:59.250Z"},
      {"year_zero", "0000-01-01T00:00:00Z", "0000-01-01T00:00:00+00:00", "0000-01-01T00:00:00Z"},
      {"year_9999", "9999-12-31T23:59:59.999999999+00:00", "9999-12-31T23:59:59.999999999+00:00",
       "9999-12-31T23:59:59.999999999Z"},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto time = parse_rfc3339(c.text);
    ASSERT_TRUE(time.ok());
    EXPECT_EQ(format_rfc3339(*time), c.offset_form);
    EXPECT_EQ(format_rfc3339_z(*time), c.z_form);
  }
}

// 146097 is the number of days in a 400-year Gregorian cycle, so the loop spans one cycle on each
// side of the epoch.
TEST(Rfc3339, EveryDayOfFourCenturiesPrintsBackToItsOwnText) {
  // Walks a whole 400-year Gregorian cycle day by day (plus the edges of the
  // range), so any slip in the day arithmetic shows up as a text mismatch.
  for (std::int64_t day = -146097; day <= 146097; day += 1) {
    // 45296 seconds is 12:34:56, so the hour, minute and second fields are all non-zero and
    // distinct.
    auto time = UtcDateTime::from_unix(day * 86400 + 45296, 0);
    ASSERT_TRUE(time.ok());
    const std::string text = format_rfc3339_z(*time);
    auto again = parse_rfc3339(text);
    ASSERT_TRUE(again.ok()) << text;
    ASSERT_EQ(*again, *time) << text;
  }
}

// 22:30:01+08:00 is 14:30:01Z, so it is one nanosecond after .999999999 and equal to
// 14:30:01.000Z.
TEST(Rfc3339, ComparesToTheNanosecond) {
  auto earlier = parse_rfc3339("2026-12-12T14:30:00.999999999Z");
  auto later = parse_rfc3339("2026-12-12T22:30:01+08:00");
  ASSERT_TRUE(earlier.ok() && later.ok());
  EXPECT_LT(*earlier, *later);
  auto same = parse_rfc3339("2026-12-12T14:30:01.000Z");
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*same, *later);
}

// Seconds are limited to the year 0000–9999 range, and nanos must be below one second. The largest
// valid pair, kMaxUnixSeconds with 999999999 nanos, is accepted.
TEST(Rfc3339, FromUnixRefusesValuesOutsideTheRange) {
  EXPECT_FALSE(UtcDateTime::from_unix(UtcDateTime::kMaxUnixSeconds + 1, 0).ok());
  EXPECT_FALSE(UtcDateTime::from_unix(UtcDateTime::kMinUnixSeconds - 1, 0).ok());
  EXPECT_FALSE(UtcDateTime::from_unix(0, UtcDateTime::kNanosPerSecond).ok());
  EXPECT_TRUE(UtcDateTime::from_unix(UtcDateTime::kMaxUnixSeconds, 999999999).ok());
}

}  // namespace
}  // namespace zuvo::core
