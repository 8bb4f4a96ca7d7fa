/*
 * Maps any store error, whatever its detail, to one fixed InternalError marked true.
 */
#include "zuvo/desktop_host/store/store_error.hpp"

namespace zuvo::desktop_host::store {

HostError map_store_error(const local_store::StoreError&) {
  return HostError::make(HostErrorCode::InternalError, kStoreFailedMessage, true);
}

}  // namespace zuvo::desktop_host::store
