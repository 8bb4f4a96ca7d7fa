#pragma once
// Runs a coroutine on the task runtime and blocks the test thread until it ends.

#include <chrono>
#include <future>
#include <stdexcept>

#include <boost/asio/awaitable.hpp>

#include "zuvo/runtime/task.hpp"

namespace zuvo::runtime::testing {

template <class T>
boost::asio::awaitable<void> deliver(std::shared_ptr<std::promise<T>> promise,
                                     boost::asio::awaitable<T> work) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      promise->set_value();
    } else {
      promise->set_value(co_await std::move(work));
    }
  } catch (...) {
    promise->set_exception(std::current_exception());
  }
}

// A hung coroutine fails the test instead of hanging the suite.
template <class T>
T block_on(boost::asio::awaitable<T> work, std::chrono::seconds limit = std::chrono::seconds(30)) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  spawn_detached(deliver<T>(promise, std::move(work)));
  if (future.wait_for(limit) != std::future_status::ready) {
    throw std::runtime_error("coroutine did not finish in time");
  }
  return future.get();
}

}  // namespace zuvo::runtime::testing
