#include "zuvo/desktop_host/pi/pi_runtime.hpp"

namespace zuvo::desktop_host::pi {

PiRuntime::PiRuntime(LifecycleCoordinator lifecycle)
    : lifecycle_(lifecycle), last_generation_(lifecycle.generation()) {}

boost::asio::awaitable<bool> PiRuntime::is_connected() const {
  co_return lifecycle().is_connected();
}

LifecycleCoordinator PiRuntime::lifecycle() const {
  std::lock_guard lock(mutex_);
  return lifecycle_;
}

std::uint64_t PiRuntime::last_generation() const {
  std::lock_guard lock(mutex_);
  return last_generation_;
}

}  // namespace zuvo::desktop_host::pi
