#pragma once
// Running a coroutine on the task runtime from a test: start it and get a future of its result,
// or run it and block the test until it ends. Whatever the coroutine throws reaches the test.

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>

#include "zuvo/runtime/task.hpp"
#include "zuvo/testing/processes.hpp"

namespace zuvo::testing {

// How long a test waits for its work on the runtime: far beyond any passing run, so only a hang
// reaches it, and that hang then fails its own test instead of stalling the suite.
inline constexpr std::chrono::seconds kRuntimeWaitLimit{120};

namespace detail {

template <class T>
boost::asio::awaitable<void> deliver(boost::asio::awaitable<T> work,
                                     std::shared_ptr<std::promise<T>> promise) {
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

}  // namespace detail

// Work started on the runtime: its result, and the task to cancel when the test gives up on it.
template <class T>
struct Started {
  std::future<T> result;
  runtime::Task<void> task;
};

template <class T>
Started<T> start_on_runtime(boost::asio::awaitable<T> work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto result = promise->get_future();
  auto task = runtime::spawn(detail::deliver<T>(std::move(work), std::move(promise)));
  return {std::move(result), std::move(task)};
}

// Waits for work started by start_on_runtime. Past `limit` the work is cancelled, the children
// are killed and the test fails by name with an exception.
template <class T>
T wait_for(Started<T>& started, std::chrono::seconds limit = kRuntimeWaitLimit) {
  if (started.result.wait_for(limit) != std::future_status::ready) {
    started.task.cancel();
    kill_children();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    throw std::runtime_error(std::string(test ? test->name() : "a test") + " waited more than " +
                             std::to_string(limit.count()) + " s for its work on the runtime");
  }
  return started.result.get();
}

// Runs `work` as a task on the runtime and blocks the test until it ends.
template <class T>
T run_on_runtime(boost::asio::awaitable<T> work, std::chrono::seconds limit = kRuntimeWaitLimit) {
  auto started = start_on_runtime(std::move(work));
  return wait_for(started, limit);
}

}  // namespace zuvo::testing
