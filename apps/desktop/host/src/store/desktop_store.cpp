#include "zuvo/desktop_host/store/desktop_store.hpp"

#include <exception>

namespace zuvo::desktop_host::store {

// Records the number of exceptions already in flight when the guard is made.
DesktopStore::Guard::Guard(DesktopStore& owner, std::unique_lock<std::mutex> lock)
    : lock_(std::move(lock)),
      store_(&owner.store_),
      poisoned_(&owner.poisoned_),
      uncaught_at_start_(std::uncaught_exceptions()) {}

DesktopStore::Guard::~Guard() {
  // Comparing with that count ignores exceptions already unwinding at construction, so only
  // unwinding that began during the guard's life poisons the store; once poisoned, each later
  // lock() fails.
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_start_) {
    poisoned_->store(true);
  }
}

DesktopStore::DesktopStore(local_store::LocalStore store) : store_(std::move(store)) {}

core::Result<DesktopStore::Guard, HostError> DesktopStore::lock() {
  std::unique_lock lock(mutex_);
  if (poisoned_.load()) {
    return core::err(HostError::make(HostErrorCode::InternalError,
                                     "本地数据服务暂时不可用，请重新启动青禾。", true));
  }
  return Guard(*this, std::move(lock));
}

}  // namespace zuvo::desktop_host::store
