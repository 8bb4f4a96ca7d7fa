#pragma once
// The one user sentence for every failure of the local store.

#include <string_view>

#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/local_store/error.hpp"

namespace zuvo::desktop_host::store {

inline constexpr std::string_view kStoreFailedMessage = "本地数据操作失败，请重试并保留诊断信息。";

// Every StoreError, whatever its variant, becomes the retryable
// kStoreFailedMessage; no detail of the store error reaches the page.
HostError map_store_error(const local_store::StoreError& error);

}  // namespace zuvo::desktop_host::store
