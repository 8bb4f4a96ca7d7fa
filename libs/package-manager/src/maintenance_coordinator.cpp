#include "zuvo/package_manager/maintenance_coordinator.hpp"

namespace zuvo::package_manager::coordinator {

namespace {

using ProfileLock = runtime::AsyncMutex<std::monostate>;
using LockMap = std::map<std::string, ProfileLock, std::less<>>;

// The map's guard is dropped before the profile's lock is awaited, so a long
// operation on one profile never delays another profile's acquire.
boost::asio::awaitable<ProfileLock> profile_lock(runtime::AsyncMutex<LockMap> locks,
                                                 std::string profile_id) {
  auto map = co_await locks.lock();
  auto found = map->find(profile_id);
  if (found == map->end()) found = map->emplace(std::move(profile_id), ProfileLock{}).first;
  // Copied from a const reference: AsyncMutex's forwarding constructor would
  // take a non-const one as the value to guard instead of as a handle to share.
  const ProfileLock& shared = found->second;
  co_return shared;
}

boost::asio::awaitable<MaintenanceGuard> acquire_in(runtime::AsyncMutex<LockMap> locks,
                                                    std::string profile_id) {
  const ProfileLock lock = co_await profile_lock(std::move(locks), std::move(profile_id));
  co_return co_await lock.lock();
}

boost::asio::awaitable<std::size_t> waiting_in(runtime::AsyncMutex<LockMap> locks,
                                               std::string profile_id) {
  auto map = co_await locks.lock();
  auto found = map->find(profile_id);
  co_return found == map->end() ? 0 : found->second.waiting();
}

}  // namespace

boost::asio::awaitable<MaintenanceGuard> PiMaintenanceCoordinator::acquire(
    std::string profile_id) const {
  return acquire_in(locks_, std::move(profile_id));
}

boost::asio::awaitable<std::size_t> PiMaintenanceCoordinator::waiting(
    std::string profile_id) const {
  return waiting_in(locks_, std::move(profile_id));
}

}  // namespace zuvo::package_manager::coordinator
