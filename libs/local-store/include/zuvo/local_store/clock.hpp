#pragma once
// The store's wall clock. Injectable so that start-up with a clock before 1970
// can be exercised without touching the machine's time.

#include <cstdint>
#include <functional>

#include "zuvo/local_store/error.hpp"

namespace zuvo::local_store {

// A wall-clock reading in timespec form: `seconds` may be negative (before the
// Unix epoch); `nanoseconds` lies in [0, 1'000'000'000).
struct WallTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

using WallClock = std::function<WallTime()>;

// The machine's real-time clock.
WallTime system_wall_time();

// Milliseconds since the Unix epoch, truncated and saturating at the largest
// signed 64-bit value; `StoreError::Time` for a reading before the epoch.
StoreResult<std::int64_t> unix_millis(const WallClock& clock = system_wall_time);

}  // namespace zuvo::local_store
