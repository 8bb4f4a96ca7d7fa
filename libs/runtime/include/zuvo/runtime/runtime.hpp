#pragma once
// The process-wide task runtime: one io_context run by one thread per processor core, at most
// two, made on the first call of any function here and stopped when the process ends, plus a
// separate pool for calls that block (path canonicalisation and the like), whose threads, at most
// four, are started only when a call finds all of them busy.

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>

#include "zuvo/runtime/waker.hpp"

namespace zuvo::runtime {

using Executor = boost::asio::any_io_executor;

// The runtime's executor (not a strand: handlers posted to it may run on any worker at once).
Executor executor();

// A new strand on the runtime. Every task runs on a strand of its own, so that its cancellation
// is delivered between its steps and never while one of them is running.
Executor make_task_executor();

// The pool for blocking calls.
Executor blocking_executor();

// Runs `work` as a task nobody waits for. Whatever it throws is caught and dropped: a detached
// task that must answer someone has to do so on every path itself.
void spawn_detached(boost::asio::awaitable<void> work);

// Runs `fn` on the blocking pool and resumes the caller with its result. A cancelled caller stops
// waiting at once; `fn` still runs to its end and its result is dropped. An exception from `fn`
// reaches the caller.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(F fn) {
  using R = std::invoke_result_t<F>;
  struct Slot {
    std::mutex mutex;
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
  };
  auto slot = std::make_shared<Slot>();
  auto waker = Waker::create();
  boost::asio::post(blocking_executor(), [fn = std::move(fn), slot, waker]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        fn();
        std::lock_guard lock(slot->mutex);
        slot->value = true;
      } else {
        auto v = fn();
        std::lock_guard lock(slot->mutex);
        slot->value.emplace(std::move(v));
      }
    } catch (...) {
      std::lock_guard lock(slot->mutex);
      slot->error = std::current_exception();
    }
    waker->wake();
  });
  co_await waker->wait();
  std::lock_guard lock(slot->mutex);
  if (slot->error) std::rethrow_exception(slot->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*slot->value);
}

}  // namespace zuvo::runtime
