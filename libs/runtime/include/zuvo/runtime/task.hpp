#pragma once
// Task handles: a spawned coroutine that can be awaited, asked whether it has finished, cancelled,
// and waited on inside select.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/runtime/runtime.hpp"
#include "zuvo/runtime/task_counts.hpp"
#include "zuvo/runtime/waker.hpp"

namespace zuvo::runtime {

enum class JoinErrorKind {
  Cancelled,  // the task was cancelled before it finished
  Failed,     // the task ended with an exception; `message` holds its text
  Taken,      // the result was already taken by an earlier join
};

struct JoinError {
  JoinErrorKind kind;
  std::string message;
};

template <class T>
using JoinResult = core::Result<T, JoinError>;

namespace detail {

template <class T>
struct TaskState {
  explicit TaskState(Executor ex) : executor(std::move(ex)) {}

  // Called once, on the task's strand, when the task's coroutine has ended.
  void finish(JoinResult<T> result) {
    std::vector<std::shared_ptr<Waker>> to_wake;
    {
      std::lock_guard lock(mutex);
      outcome.emplace(std::move(result));
      finished.store(true, std::memory_order_release);
      to_wake = joiners.take();
    }
    wake_all(to_wake);
  }

  Executor executor;                        // the task's strand
  boost::asio::cancellation_signal signal;  // emitted only on the strand
  std::atomic<bool> finished{false};
  std::atomic<bool> cancel_requested{false};
  std::mutex mutex;
  std::optional<JoinResult<T>> outcome;
  bool taken = false;
  WakerList joiners;
};

template <class T>
boost::asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state,
                                      boost::asio::awaitable<T> work) {
  // Nothing may leave this coroutine: an exception escaping a co_spawn entry point would be
  // rethrown out of io_context::run on a worker thread.
  std::optional<JoinResult<T>> result;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(work);
      result.emplace(JoinResult<T>{});
    } else {
      result.emplace(co_await std::move(work));
    }
  } catch (const boost::system::system_error& e) {
    if (state->cancel_requested.load() && e.code() == boost::asio::error::operation_aborted) {
      result.emplace(core::err(JoinError{JoinErrorKind::Cancelled, {}}));
    } else {
      result.emplace(core::err(JoinError{JoinErrorKind::Failed, e.what()}));
    }
  } catch (const std::exception& e) {
    result.emplace(core::err(JoinError{JoinErrorKind::Failed, e.what()}));
  } catch (...) {
    result.emplace(core::err(JoinError{JoinErrorKind::Failed, "unknown exception"}));
  }
  // Counted as ended before a joiner wakes, so one that has joined every task it started sees
  // them all ended.
  count_task_end();
  state->finish(std::move(*result));
}

}  // namespace detail

// Handle of a spawned task. Copies refer to the same task; dropping every handle leaves the task
// running (call cancel() to stop it).
// Thread: any.
template <class T>
class Task {
 public:
  using Output = JoinResult<T>;

  Task() = default;

  bool valid() const { return state_ != nullptr; }

  bool is_finished() const { return state_->finished.load(std::memory_order_acquire); }

  // Asks the task to stop: its current or next suspension ends with operation_aborted, and a
  // task that lets that end it joins as Cancelled. Does nothing once the task has finished.
  void cancel() const {
    auto st = state_;
    st->cancel_requested.store(true);
    boost::asio::post(st->executor, [st] {
      // The strand orders this after the task's own steps; a finished task's slot is left alone.
      if (!st->finished.load(std::memory_order_acquire)) {
        st->signal.emit(boost::asio::cancellation_type::terminal);
      }
    });
  }

  // Waits for the task to end and takes its result. The result can be taken once; a later join
  // (or select) gives JoinErrorKind::Taken.
  boost::asio::awaitable<Output> join() const { return join_state(state_); }

  // Select source: ready when the task has finished; takes the result.
  std::optional<Output> poll() const { return poll_state(*state_); }
  Subscription subscribe(std::shared_ptr<Waker> waker) const {
    std::weak_ptr<detail::TaskState<T>> weak = state_;
    Waker* key = waker.get();
    bool now = false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->outcome || state_->taken) {
        now = true;
      } else {
        state_->joiners.add(std::move(waker));
      }
    }
    if (now) {
      waker->wake();
      return {};
    }
    return Subscription([weak, key] {
      if (auto st = weak.lock()) {
        std::lock_guard lock(st->mutex);
        st->joiners.remove(key);
      }
    });
  }

  template <class U>
  friend Task<U> spawn_on(Executor executor, boost::asio::awaitable<U> work);

 private:
  explicit Task(std::shared_ptr<detail::TaskState<T>> st) : state_(std::move(st)) {}

  static std::optional<Output> poll_state(detail::TaskState<T>& st) {
    std::lock_guard lock(st.mutex);
    if (st.taken) return Output(core::err(JoinError{JoinErrorKind::Taken, {}}));
    if (!st.outcome) return std::nullopt;
    st.taken = true;
    return std::exchange(st.outcome, std::nullopt);
  }

  static boost::asio::awaitable<Output> join_state(std::shared_ptr<detail::TaskState<T>> st) {
    for (;;) {
      if (auto out = poll_state(*st)) co_return std::move(*out);
      auto waker = Waker::create();
      {
        std::lock_guard lock(st->mutex);
        // Checked again under the lock that finish() takes, so its wake cannot be missed.
        if (st->outcome || st->taken) continue;
        st->joiners.add(waker);
      }
      Subscription undo([st, key = waker.get()] {
        std::lock_guard lock(st->mutex);
        st->joiners.remove(key);
      });
      co_await waker->wait();
    }
  }

  std::shared_ptr<detail::TaskState<T>> state_;
};

// Starts `work` on `executor`, a strand made by make_task_executor(), and returns its handle.
// Tasks that hand each other items at a high rate share one strand: each then runs on the
// thread at hand as soon as the other yields, instead of waking another thread for every item
// and moving the item's memory between processors.
template <class T>
Task<T> spawn_on(Executor executor, boost::asio::awaitable<T> work) {
  auto st = std::make_shared<detail::TaskState<T>>(std::move(executor));
  detail::count_task_start();
  // The completion handler keeps the state, and with it the cancellation signal whose slot the
  // coroutine machinery uses, alive until the coroutine has fully ended.
  boost::asio::co_spawn(
      st->executor, detail::run_task<T>(st, std::move(work)),
      boost::asio::bind_cancellation_slot(st->signal.slot(), [st](std::exception_ptr) {}));
  return Task<T>(st);
}

// Starts `work` on a strand of its own and returns its handle.
template <class T>
Task<T> spawn(boost::asio::awaitable<T> work) {
  return spawn_on(make_task_executor(), std::move(work));
}

}  // namespace zuvo::runtime
