#pragma once
// A bounded multi-producer, single-consumer queue for tasks.
//
// - At most `capacity` items wait in the queue; a sender waits while it is full.
// - When the receiver is gone, every send fails (handing the item back) and blocked senders wake.
// - The receiver sees the end only after the last sender is gone and every item was taken. A
//   send that has been asked for but has not finished counts as a sender, so an awaitable that
//   outlives its Sender still delivers its item before the end.
// - Dropping the receiver drops the items still queued (outside any lock), so one-shot senders
//   inside them report "dropped" to their waiters instead of leaving them waiting.
// - Cancelling a waiting send or receive neither loses nor duplicates an item.
// - A sender that must attend to other things while the queue is full waits on room_source() in
//   a select and then queues with try_send_some(), which never waits.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/runtime/waker.hpp"

namespace zuvo::runtime {

// A send failed because the receiver is gone; the item comes back.
template <class T>
struct SendError {
  T item;
};

enum class TrySendFailure { Full, Closed };

template <class T>
struct TrySendError {
  TrySendFailure reason;
  T item;
};

enum class TryRecvError { Empty, Ended };

// What a sender's room source gives: the queue has room, or its receiver is gone (so a send
// fails at once).
enum class Room { Free, Closed };

namespace detail {

template <class T>
struct QueueState {
  explicit QueueState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

  std::mutex mutex;
  std::size_t capacity;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
  WakerList receiver_wakers;
  WakerList sender_wakers;
};

}  // namespace detail

template <class T>
class BoundedQueue {
 public:
  class Sender;
  class Receiver;

  // A new queue holding at most `capacity` items (0 is taken as 1).
  static std::pair<Sender, Receiver> create(std::size_t capacity) {
    auto st = std::make_shared<detail::QueueState<T>>(capacity);
    return {Sender(st), Receiver(st)};
  }

  // Sending end. Copies are further senders; the queue ends for the receiver when all are gone.
  // Thread: any; each copy is used by one task at a time.
  class Sender {
   public:
    Sender(const Sender& other) : state_(other.state_) {
      if (state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
      }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
      std::swap(state_, other.state_);
      return *this;
    }
    ~Sender() { release(); }

    // Queues `item`, waiting while the queue is full. Fails only when the receiver is gone.
    // The awaitable holds a sender of its own from this call until it finishes or is dropped.
    boost::asio::awaitable<core::Result<void, SendError<T>>> send(T item) const {
      return send_state(Sender(*this), std::move(item));
    }

    // Queues `items` in order, as many at a time as there is room for, so the receiver is woken
    // once per run of items rather than once per item. Fails only when the receiver is gone;
    // the items not yet queued come back, in order. Like send(), the awaitable counts as a
    // sender until it finishes or is dropped; a dropped one queues nothing more.
    boost::asio::awaitable<core::Result<void, SendError<std::vector<T>>>> send_all(
        std::vector<T> items) const {
      return send_all_state(Sender(*this), std::move(items));
    }

    core::Result<void, TrySendError<T>> try_send(T item) const {
      std::vector<std::shared_ptr<Waker>> to_wake;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) {
          return core::err(TrySendError<T>{TrySendFailure::Closed, std::move(item)});
        }
        if (state_->items.size() >= state_->capacity) {
          return core::err(TrySendError<T>{TrySendFailure::Full, std::move(item)});
        }
        state_->items.push_back(std::move(item));
        to_wake = state_->receiver_wakers.take();
      }
      detail::wake_all(to_wake);
      return {};
    }

    // Queues items from the front of `items` in order, as many as there is room for, and erases
    // them there; the receiver is woken once for them all. Never waits: what did not fit stays
    // in `items`. Fails, taking nothing, once the receiver is gone.
    core::Result<void, TrySendFailure> try_send_some(std::vector<T>& items) const {
      std::vector<std::shared_ptr<Waker>> to_wake;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return core::err(TrySendFailure::Closed);
        std::size_t queued = 0;
        while (queued < items.size() && state_->items.size() < state_->capacity) {
          state_->items.push_back(std::move(items[queued++]));
        }
        if (queued == 0) return {};
        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(queued));
        to_wake = state_->receiver_wakers.take();
      }
      detail::wake_all(to_wake);
      return {};
    }

    // A select source that is ready while the queue has room or its receiver is gone. Polling
    // takes and reserves nothing: another sender may fill the room before this one uses it.
    class RoomSource {
     public:
      using Output = Room;
      std::optional<Room> poll() {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return Room::Closed;
        if (state_->items.size() < state_->capacity) return Room::Free;
        return std::nullopt;
      }
      // Woken like a waiting send: by the next receive, or by the receiver going away.
      Subscription subscribe(std::shared_ptr<Waker> waker) {
        Waker* key = waker.get();
        {
          std::lock_guard lock(state_->mutex);
          state_->sender_wakers.add(std::move(waker));
        }
        return Subscription([st = state_, key] {
          std::lock_guard lock(st->mutex);
          st->sender_wakers.remove(key);
        });
      }

     private:
      friend class Sender;
      explicit RoomSource(std::shared_ptr<detail::QueueState<T>> st) : state_(std::move(st)) {}
      std::shared_ptr<detail::QueueState<T>> state_;
    };
    // Does not count as a sender: the queue may end while one is still held.
    RoomSource room_source() const { return RoomSource(state_); }

    // True once the receiver is gone.
    bool is_closed() const {
      std::lock_guard lock(state_->mutex);
      return !state_->receiver_alive;
    }

   private:
    friend class BoundedQueue;
    explicit Sender(std::shared_ptr<detail::QueueState<T>> st) : state_(std::move(st)) {}

    void release() {
      if (!state_) return;
      std::vector<std::shared_ptr<Waker>> to_wake;
      {
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) to_wake = state_->receiver_wakers.take();
      }
      detail::wake_all(to_wake);
      state_.reset();
    }

    static boost::asio::awaitable<core::Result<void, SendError<T>>> send_state(Sender self,
                                                                               T item) {
      const std::shared_ptr<detail::QueueState<T>>& st = self.state_;
      for (;;) {
        std::shared_ptr<Waker> waker;
        std::vector<std::shared_ptr<Waker>> to_wake;
        {
          std::lock_guard lock(st->mutex);
          if (!st->receiver_alive) co_return core::err(SendError<T>{std::move(item)});
          if (st->items.size() < st->capacity) {
            st->items.push_back(std::move(item));
            to_wake = st->receiver_wakers.take();
          } else {
            // Only a send that has to wait pays for a waker.
            waker = Waker::create();
            st->sender_wakers.add(waker);
          }
        }
        if (!waker) {
          detail::wake_all(to_wake);
          co_return core::Result<void, SendError<T>>{};
        }
        Subscription undo([st, key = waker.get()] {
          std::lock_guard lock(st->mutex);
          st->sender_wakers.remove(key);
        });
        co_await waker->wait();
      }
    }

    static boost::asio::awaitable<core::Result<void, SendError<std::vector<T>>>> send_all_state(
        Sender self, std::vector<T> items) {
      const std::shared_ptr<detail::QueueState<T>>& st = self.state_;
      std::size_t next = 0;
      while (next < items.size()) {
        std::shared_ptr<Waker> waker;
        std::vector<std::shared_ptr<Waker>> to_wake;
        {
          std::lock_guard lock(st->mutex);
          if (!st->receiver_alive) {
            items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(next));
            co_return core::err(SendError<std::vector<T>>{std::move(items)});
          }
          const std::size_t before = next;
          while (next < items.size() && st->items.size() < st->capacity) {
            st->items.push_back(std::move(items[next++]));
          }
          if (next > before) to_wake = st->receiver_wakers.take();
          if (next < items.size()) {
            waker = Waker::create();
            st->sender_wakers.add(waker);
          }
        }
        detail::wake_all(to_wake);
        if (!waker) break;
        Subscription undo([st, key = waker.get()] {
          std::lock_guard lock(st->mutex);
          st->sender_wakers.remove(key);
        });
        co_await waker->wait();
      }
      co_return core::Result<void, SendError<std::vector<T>>>{};
    }

    std::shared_ptr<detail::QueueState<T>> state_;
  };

  // Receiving end; there is exactly one.
  // Thread: used by one task at a time.
  class Receiver {
   public:
    using Output = std::optional<T>;  // select source: an item, or none at the end

    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // The next item, or none once every sender is gone and the queue is empty.
    boost::asio::awaitable<std::optional<T>> recv() { return recv_state(state_); }

    core::Result<T, TryRecvError> try_recv() { return try_recv_state(*state_); }

    // The next item if one is queued and `wanted(item)` holds; otherwise nothing is taken.
    template <class Predicate>
    std::optional<T> try_recv_if(Predicate wanted) {
      std::vector<std::shared_ptr<Waker>> to_wake;
      std::optional<T> item;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty() || !wanted(std::as_const(state_->items.front()))) return item;
        item.emplace(std::move(state_->items.front()));
        state_->items.pop_front();
        to_wake = state_->sender_wakers.take();
      }
      detail::wake_all(to_wake);
      return item;
    }

    // A select source over this receiver that can be passed by value to select() on every
    // pass of a loop, while the Receiver itself stays where it is.
    class Source {
     public:
      using Output = std::optional<T>;
      std::optional<Output> poll() { return poll_state(*state_); }
      Subscription subscribe(std::shared_ptr<Waker> waker) {
        return subscribe_state(state_, std::move(waker));
      }

     private:
      friend class Receiver;
      explicit Source(std::shared_ptr<detail::QueueState<T>> st) : state_(std::move(st)) {}
      std::shared_ptr<detail::QueueState<T>> state_;
    };
    Source source() const { return Source(state_); }

    // Select source: takes the next item, or reports the end.
    std::optional<Output> poll() { return poll_state(*state_); }
    Subscription subscribe(std::shared_ptr<Waker> waker) { return subscribe_state(state_, waker); }

    std::size_t size() const {
      std::lock_guard lock(state_->mutex);
      return state_->items.size();
    }

    // How many senders wait for room now, in a send or on a room source (for diagnostics and
    // tests).
    std::size_t waiting_senders() const {
      std::lock_guard lock(state_->mutex);
      return state_->sender_wakers.size();
    }

   private:
    friend class BoundedQueue;
    explicit Receiver(std::shared_ptr<detail::QueueState<T>> st) : state_(std::move(st)) {}

    static std::optional<Output> poll_state(detail::QueueState<T>& st) {
      std::optional<Output> out;
      auto r = try_recv_state(st);
      if (r) {
        out.emplace(std::in_place, std::move(*r));
      } else if (r.error() == TryRecvError::Ended) {
        out.emplace();  // the end: a present Output holding no item
      }
      return out;
    }

    void release() {
      if (!state_) return;
      std::deque<T> dropped;
      std::vector<std::shared_ptr<Waker>> to_wake;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->items);
        to_wake = state_->sender_wakers.take();
      }
      detail::wake_all(to_wake);
      state_.reset();
    }

    static core::Result<T, TryRecvError> try_recv_state(detail::QueueState<T>& st) {
      std::vector<std::shared_ptr<Waker>> to_wake;
      std::optional<T> item;
      {
        std::lock_guard lock(st.mutex);
        if (st.items.empty()) {
          return core::err(st.senders == 0 ? TryRecvError::Ended : TryRecvError::Empty);
        }
        item.emplace(std::move(st.items.front()));
        st.items.pop_front();
        to_wake = st.sender_wakers.take();
      }
      detail::wake_all(to_wake);
      return std::move(*item);
    }

    static Subscription subscribe_state(std::shared_ptr<detail::QueueState<T>> st,
                                        std::shared_ptr<Waker> waker) {
      Waker* key = waker.get();
      {
        std::lock_guard lock(st->mutex);
        st->receiver_wakers.add(std::move(waker));
      }
      return Subscription([st, key] {
        std::lock_guard lock(st->mutex);
        st->receiver_wakers.remove(key);
      });
    }

    static boost::asio::awaitable<std::optional<T>> recv_state(
        std::shared_ptr<detail::QueueState<T>> st) {
      if (auto r = try_recv_state(*st)) co_return std::optional<T>(std::move(*r));
      for (;;) {
        auto waker = Waker::create();
        Subscription sub = subscribe_state(st, waker);
        auto r = try_recv_state(*st);
        if (r) co_return std::optional<T>(std::move(*r));
        if (r.error() == TryRecvError::Ended) co_return std::nullopt;
        co_await waker->wait();
      }
    }

    std::shared_ptr<detail::QueueState<T>> state_;
  };
};

}  // namespace zuvo::runtime
