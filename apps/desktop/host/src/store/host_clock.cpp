/*
 * Converts the wall clock reading to Unix milliseconds, refusing times before the epoch and those
 * whose millisecond value would overflow int64.
 */
#include "zuvo/desktop_host/store/host_clock.hpp"

#include <limits>

namespace zuvo::desktop_host::store {

core::Result<std::int64_t, HostError> unix_millis(const local_store::WallClock& clock) {
  const local_store::WallTime now = clock();
  if (now.seconds < 0) {
    return core::err(
        HostError::make(HostErrorCode::InternalError, "系统时间无效，无法保存本地状态。", false));
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Nanoseconds are truncated, so 1.9999 s becomes 1999 ms.
  const std::int64_t sub_millis = now.nanoseconds / 1'000'000;
  // The bound is checked by division, so the check cannot overflow itself.
  if (now.seconds > (kMax - sub_millis) / 1000) {
    return core::err(
        HostError::make(HostErrorCode::InternalError, "系统时间超出支持范围。", false));
  }
  return now.seconds * 1000 + sub_millis;
}

}  // namespace zuvo::desktop_host::store
