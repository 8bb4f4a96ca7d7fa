/*
 * Tests unix_millis against fixed clocks and the real clock. A table of wall times covers plain
 * conversion, truncation of sub-millisecond parts, saturation at the int64 maximum, and refusal of
 * times before the epoch with StoreError::Time.
 */
#include "zuvo/local_store/clock.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "store_test_support.hpp"

namespace zuvo::local_store {
namespace {

using testing::describe;
using testing::fixed_clock;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(UnixMillis, ConvertsTruncatesSaturatesAndRefusesTimesBeforeTheEpoch) {
  struct Case {
    const char* name;
    WallTime now;
    std::optional<std::int64_t> expected;  // none: StoreError::Time
  };
  // Example: {1, 999'999'999} gives 1000 ms plus 999 truncated ms. 9'223'372'036'854'775 s plus
  // 807 ms is exactly the int64 maximum, so one more millisecond saturates instead of overflowing.
  const Case cases[] = {
      {"epoch", {0, 0}, 0},
      {"nanoseconds are truncated", {1, 999'999'999}, 1'999},
      {"ordinary time", {1'700'000'000, 123'456'789}, 1'700'000'000'123},
      {"largest exact value", {9'223'372'036'854'775, 807'999'999}, kMax},
      {"one millisecond beyond saturates", {9'223'372'036'854'775, 808'000'000}, kMax},
      {"seconds beyond the range saturate", {kMax, 999'999'999}, kMax},
      {"one second before the epoch", {-1, 0}, std::nullopt},
      {"just before the epoch", {-1, 999'999'999}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto millis = unix_millis(fixed_clock(c.now.seconds, c.now.nanoseconds));
    if (c.expected) {
      ASSERT_TRUE(millis.ok()) << describe(millis);
      EXPECT_EQ(*millis, *c.expected);
    } else {
      ASSERT_FALSE(millis.ok());
      EXPECT_EQ(millis.error(), StoreError(StoreError::Time{}));
    }
  }
}

TEST(UnixMillis, SystemClockReadsAfter2020) {
  auto millis = unix_millis();
  ASSERT_TRUE(millis.ok()) << describe(millis);
  // Only a lower bound, since the real clock's value cannot be fixed.
  EXPECT_GT(*millis, 1'577'836'800'000);
}

}  // namespace
}  // namespace zuvo::local_store
