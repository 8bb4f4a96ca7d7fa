#include "zuvo/desktop_host/pi/pi_runtime.hpp"

namespace zuvo::desktop_host::pi {

PiRuntime::PiRuntime(LifecycleCoordinator lifecycle)
    : inner_(RuntimeInner{lifecycle, lifecycle.generation()}) {}

boost::asio::awaitable<bool> PiRuntime::is_connected() const {
  auto inner = co_await inner_.lock();
  co_return inner->lifecycle.is_connected();
}

}  // namespace zuvo::desktop_host::pi
