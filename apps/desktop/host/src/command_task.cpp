#include "zuvo/desktop_host/command.hpp"

#include "zuvo/runtime/runtime.hpp"

namespace zuvo::desktop_host::detail {

void spawn_command_task(boost::asio::awaitable<void> task) {
  try {
    runtime::spawn_detached(std::move(task));
  } catch (...) {
    // The runtime could not take the task. Dropping it destroys its reply
    // holder, which settles the page's call with the internal error.
  }
}

}  // namespace zuvo::desktop_host::detail
