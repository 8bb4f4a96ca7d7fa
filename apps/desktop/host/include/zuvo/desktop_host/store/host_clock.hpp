#pragma once
// The host's wall clock for times it stores.

#include <cstdint>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/local_store/clock.hpp"

namespace zuvo::desktop_host::store {

// Milliseconds since the Unix epoch, truncated. Unlike the store's own clock it
// refuses instead of saturating: "系统时间无效，无法保存本地状态。" before 1970,
// "系统时间超出支持范围。" beyond the signed 64-bit range; neither is retryable.
core::Result<std::int64_t, HostError> unix_millis(
    const local_store::WallClock& clock = local_store::system_wall_time);

}  // namespace zuvo::desktop_host::store
