#pragma once
// The host's application-wide handle on the local database: one blocking lock
// around the one open connection.

#include <atomic>
#include <mutex>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/local_store/local_store.hpp"

namespace zuvo::desktop_host::store {

// Shared by the main thread (store and workspace commands) and task workers
// (git status). The lock is held for the whole database work of one command and
// never across a suspension.
class DesktopStore {
 public:
  static constexpr std::string_view kStateName = "DesktopStore";

  // Access to the store while the lock is held. A guard that is destroyed while
  // an exception unwinds through its holder poisons the lock: the holder may
  // have left the connection half-way through its work.
  class Guard {
   public:
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

    local_store::LocalStore& operator*() const { return *store_; }
    local_store::LocalStore* operator->() const { return store_; }

   private:
    friend class DesktopStore;
    Guard(DesktopStore& owner, std::unique_lock<std::mutex> lock);

    std::unique_lock<std::mutex> lock_;
    local_store::LocalStore* store_;
    std::atomic<bool>* poisoned_;
    int uncaught_at_start_;
  };

  explicit DesktopStore(local_store::LocalStore store);
  DesktopStore(const DesktopStore&) = delete;
  DesktopStore& operator=(const DesktopStore&) = delete;

  // Waits for the lock. Once poisoned, every call fails with the retryable
  // "本地数据服务暂时不可用，请重新启动青禾。" for the rest of the run.
  core::Result<Guard, HostError> lock();

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  local_store::LocalStore store_;
};

}  // namespace zuvo::desktop_host::store
