#include "zuvo/desktop_host/store/store_error.hpp"

namespace zuvo::desktop_host::store {

pi::HostError map_store_error(const local_store::StoreError&) {
  return pi::HostError::make(pi::HostErrorCode::InternalError, kStoreFailedMessage, true);
}

}  // namespace zuvo::desktop_host::store
