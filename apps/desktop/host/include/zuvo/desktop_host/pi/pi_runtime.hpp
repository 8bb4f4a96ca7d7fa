#pragma once
// The host's application-wide handle on the one Pi process that may run at a
// time. This holds the lifecycle only; the running process's client, the stop
// request and the output pump join it when Pi can be started.

#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zuvo/desktop_host/pi/lifecycle.hpp"
#include "zuvo/runtime/async_mutex.hpp"

namespace zuvo::desktop_host::pi {

// What the runtime's lock guards.
struct RuntimeInner {
  LifecycleCoordinator lifecycle;
  // The generation handed to the most recent start; 0 before the first.
  std::uint64_t last_generation = 0;
};

// Shared by the main thread and every task. Its lock is held for short
// bookkeeping only, never while waiting for Pi, a child process or the page.
class PiRuntime {
 public:
  static constexpr std::string_view kStateName = "PiRuntime";

  // Idle, generation counter 0: the state registered at start-up.
  PiRuntime() = default;
  // A runtime found in `lifecycle`, with `lifecycle.generation()` as the last
  // generation handed out.
  explicit PiRuntime(LifecycleCoordinator lifecycle);

  PiRuntime(const PiRuntime&) = delete;
  PiRuntime& operator=(const PiRuntime&) = delete;

  // True exactly when the lifecycle is Running or Stopping. Waits for the lock.
  boost::asio::awaitable<bool> is_connected() const;

 private:
  runtime::AsyncMutex<RuntimeInner> inner_;
};

}  // namespace zuvo::desktop_host::pi
