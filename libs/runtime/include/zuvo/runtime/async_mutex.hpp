#pragma once
// An asynchronous mutex around a value. Waiters are granted the lock in the order they arrived;
// a guard owns a reference to the mutex, so it may outlive every AsyncMutex handle. Hold a guard
// only for short bookkeeping, never while waiting for another process or for the page.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "zuvo/runtime/waker.hpp"

namespace zuvo::runtime {

namespace detail {

struct MutexWaiter {
  std::shared_ptr<Waker> waker;
  bool granted = false;
};

template <class T>
struct MutexState {
  template <class... A>
  explicit MutexState(A&&... args) : value(std::forward<A>(args)...) {}

  // Passes the lock to the oldest waiter, or frees it.
  void release() {
    std::shared_ptr<Waker> to_wake;
    {
      std::lock_guard lock(mutex);
      if (waiters.empty()) {
        locked = false;
        return;
      }
      auto next = std::move(waiters.front());
      waiters.pop_front();
      next->granted = true;
      to_wake = next->waker;
    }
    to_wake->wake();
  }

  std::mutex mutex;
  bool locked = false;
  std::deque<std::shared_ptr<MutexWaiter>> waiters;
  T value;
};

}  // namespace detail

template <class T>
class AsyncMutexGuard {
 public:
  AsyncMutexGuard(AsyncMutexGuard&& other) noexcept : state_(std::move(other.state_)) {}
  AsyncMutexGuard& operator=(AsyncMutexGuard&& other) noexcept {
    if (this != &other) {
      unlock();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  AsyncMutexGuard(const AsyncMutexGuard&) = delete;
  AsyncMutexGuard& operator=(const AsyncMutexGuard&) = delete;
  ~AsyncMutexGuard() { unlock(); }

  T& operator*() const { return state_->value; }
  T* operator->() const { return &state_->value; }

  // Releases the lock early.
  void unlock() {
    if (auto st = std::exchange(state_, nullptr)) st->release();
  }

 private:
  template <class U>
  friend class AsyncMutex;
  explicit AsyncMutexGuard(std::shared_ptr<detail::MutexState<T>> st) : state_(std::move(st)) {}

  std::shared_ptr<detail::MutexState<T>> state_;
};

// Copies are handles to the same mutex.
// Thread: any.
template <class T>
class AsyncMutex {
 public:
  template <class... A>
  explicit AsyncMutex(A&&... args)
      : state_(std::make_shared<detail::MutexState<T>>(std::forward<A>(args)...)) {}

  boost::asio::awaitable<AsyncMutexGuard<T>> lock() const { return lock_state(state_); }

  // How many tasks wait for the lock now (for diagnostics and tests).
  std::size_t waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
  }

  std::optional<AsyncMutexGuard<T>> try_lock() const {
    std::lock_guard lock(state_->mutex);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return AsyncMutexGuard<T>(state_);
  }

 private:
  static boost::asio::awaitable<AsyncMutexGuard<T>> lock_state(
      std::shared_ptr<detail::MutexState<T>> st) {
    auto waiter = std::make_shared<detail::MutexWaiter>();
    waiter->waker = Waker::create();
    {
      std::lock_guard lock(st->mutex);
      if (!st->locked) {
        st->locked = true;
        co_return AsyncMutexGuard<T>(st);
      }
      st->waiters.push_back(waiter);
    }
    // A waiter that is cancelled leaves the line; one cancelled just after being granted the lock
    // passes it on, so the lock is never stranded.
    struct Leave {
      std::shared_ptr<detail::MutexState<T>> st;
      std::shared_ptr<detail::MutexWaiter> waiter;
      bool armed = true;
      ~Leave() {
        if (!armed) return;
        bool pass_on = false;
        {
          std::lock_guard lock(st->mutex);
          if (waiter->granted) {
            pass_on = true;
          } else {
            std::erase(st->waiters, waiter);
          }
        }
        if (pass_on) st->release();
      }
    } leave{st, waiter};
    for (;;) {
      co_await waiter->waker->wait();
      std::lock_guard lock(st->mutex);
      if (waiter->granted) break;
    }
    leave.armed = false;
    co_return AsyncMutexGuard<T>(st);
  }

  std::shared_ptr<detail::MutexState<T>> state_;
};

}  // namespace zuvo::runtime
