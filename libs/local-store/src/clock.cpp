#include "zuvo/local_store/clock.hpp"

#include <ctime>
#include <limits>

namespace zuvo::local_store {

WallTime system_wall_time() {
  timespec now{};
  // CLOCK_REALTIME cannot fail with a valid pointer; a zeroed value would read as the epoch.
  clock_gettime(CLOCK_REALTIME, &now);
  return WallTime{static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec)};
}

StoreResult<std::int64_t> unix_millis(const WallClock& clock) {
  const WallTime now = clock();
  if (now.seconds < 0) {
    return core::err(StoreError::Time{});
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t sub_millis = now.nanoseconds / 1'000'000;
  if (now.seconds > (kMax - sub_millis) / 1000) {
    return kMax;
  }
  return now.seconds * 1000 + sub_millis;
}

}  // namespace zuvo::local_store
