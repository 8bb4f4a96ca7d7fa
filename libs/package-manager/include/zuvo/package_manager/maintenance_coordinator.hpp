#pragma once
// One lock per Pi profile, so that package changes to a profile never overlap
// and every listing sees a profile at rest.
//
// - `acquire` waits while another holder has the same profile id; ids are
//   compared byte for byte, whatever directories the callers use.
// - Holders of different ids never wait for each other: the map's own lock is
//   held only to find or create an entry, never while a profile lock is awaited.
// - A profile's lock is created on the first `acquire` of its id and never
//   removed, so the map grows by one entry per distinct id for the whole run.
// - Waiters are granted the lock in the order they asked; dropping the guard
//   releases it, and a waiter cancelled while waiting leaves the line.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "zuvo/runtime/async_mutex.hpp"

namespace zuvo::package_manager::coordinator {

// Held for as long as the profile's work runs; the lock is released when it is dropped.
using MaintenanceGuard = runtime::AsyncMutexGuard<std::monostate>;

// Copies share the same locks.
// Thread: any.
class PiMaintenanceCoordinator {
 public:
  PiMaintenanceCoordinator() = default;

  boost::asio::awaitable<MaintenanceGuard> acquire(std::string profile_id) const;

  // How many tasks wait for the profile's lock now (0 for an id never
  // acquired). For diagnostics and tests.
  boost::asio::awaitable<std::size_t> waiting(std::string profile_id) const;

 private:
  using ProfileLock = runtime::AsyncMutex<std::monostate>;
  using LockMap = std::map<std::string, ProfileLock, std::less<>>;

  runtime::AsyncMutex<LockMap> locks_;
};

}  // namespace zuvo::package_manager::coordinator
