#pragma once
// The one suspension primitive the queues, the one-shot, the mutex, child exits and select are
// built on. Asio's experimental channels lose items on close and under operator||, so every
// waiting structure here keeps its items itself and only uses a Waker to say "look again".

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace zuvo::runtime {

// Wakes one waiting coroutine from any thread. A wake that comes before the wait is remembered
// until the next wait (auto-reset), so a waiter that registers itself under a lock and then waits
// cannot miss a wake given in between.
// Thread: wake() from any thread; one coroutine at a time may wait().
class Waker : public std::enable_shared_from_this<Waker> {
 public:
  static std::shared_ptr<Waker> create();

  void wake();

  // Completes once woken. When the awaiting task is cancelled the wait ends with Asio's
  // operation_aborted exception, like every other Asio operation awaited with use_awaitable.
  boost::asio::awaitable<void> wait();

 private:
  // The suspended waiter's completion handler, type-erased.
  struct Pending {
    virtual ~Pending() = default;
    virtual void complete(boost::system::error_code ec) = 0;
  };
  template <class Handler>
  struct PendingHandler;

  Waker() = default;
  void complete(boost::system::error_code ec);

  std::mutex mutex_;
  bool woken_ = false;
  std::unique_ptr<Pending> handler_;
  boost::asio::any_io_executor handler_executor_;
};

// A registration of a Waker with a source of readiness; undoes itself when destroyed, so a waiter
// that is cancelled leaves nothing behind in the source.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> undo) : undo_(std::move(undo)) {}
  Subscription(Subscription&& other) noexcept : undo_(std::exchange(other.undo_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      undo_ = std::exchange(other.undo_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (undo_) std::exchange(undo_, nullptr)();
  }

 private:
  std::function<void()> undo_;
};

namespace detail {

// A list of registered wakers, guarded by its owner's mutex.
class WakerList {
 public:
  void add(std::shared_ptr<Waker> waker) { wakers_.push_back(std::move(waker)); }
  void remove(const Waker* waker) {
    std::erase_if(wakers_, [waker](const std::shared_ptr<Waker>& w) { return w.get() == waker; });
  }
  // Moves the wakers out, so they can be woken after the owner's lock is released.
  std::vector<std::shared_ptr<Waker>> take() { return std::exchange(wakers_, {}); }
  bool empty() const { return wakers_.empty(); }
  std::size_t size() const { return wakers_.size(); }

 private:
  std::vector<std::shared_ptr<Waker>> wakers_;
};

inline void wake_all(const std::vector<std::shared_ptr<Waker>>& wakers) {
  for (const auto& w : wakers) w->wake();
}

}  // namespace detail

}  // namespace zuvo::runtime
