#pragma once
// The host's application-wide handle on the one Pi process that may run at a
// time. This holds the lifecycle only; the running process's client, the stop
// request and the output pump join it when Pi can be started.

#include <cstdint>
#include <mutex>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zuvo/desktop_host/pi/lifecycle.hpp"

namespace zuvo::desktop_host::pi {

// Shared by the main thread and every task. The lock guards short bookkeeping
// only and is never held across a suspension.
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

  // True exactly when the lifecycle is Running or Stopping.
  boost::asio::awaitable<bool> is_connected() const;

  LifecycleCoordinator lifecycle() const;
  std::uint64_t last_generation() const;

 private:
  mutable std::mutex mutex_;
  LifecycleCoordinator lifecycle_;
  std::uint64_t last_generation_ = 0;
};

}  // namespace zuvo::desktop_host::pi
