#pragma once
// A single-value reply channel. A sender dropped without sending is seen by the receiver as
// "dropped"; sending to a receiver that is gone fails and hands the value back.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/runtime/waker.hpp"

namespace zuvo::runtime {

enum class OneShotError {
  Dropped,  // the sender is gone without a value (or the value was already taken)
};

enum class OneShotTryError { Empty, Dropped };

namespace detail {

template <class T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  WakerList wakers;
};

}  // namespace detail

template <class T>
class OneShot {
 public:
  class Sender;
  class Receiver;

  static std::pair<Sender, Receiver> create() {
    auto st = std::make_shared<detail::OneShotState<T>>();
    return {Sender(st), Receiver(st)};
  }

  // Thread: any; move-only.
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { release(); }

    // Delivers `value` and uses up the sender. Fails, handing the value back, when the receiver
    // is gone.
    core::Result<void, T> send(T value) && {
      auto st = std::move(state_);
      std::vector<std::shared_ptr<Waker>> to_wake;
      {
        std::lock_guard lock(st->mutex);
        st->sender_alive = false;
        if (!st->receiver_alive) return core::err(std::move(value));
        st->value.emplace(std::move(value));
        to_wake = st->wakers.take();
      }
      detail::wake_all(to_wake);
      return {};
    }

    // True once the receiver is gone.
    bool is_closed() const {
      std::lock_guard lock(state_->mutex);
      return !state_->receiver_alive;
    }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<detail::OneShotState<T>> st) : state_(std::move(st)) {}

    void release() {
      if (!state_) return;
      std::vector<std::shared_ptr<Waker>> to_wake;
      {
        std::lock_guard lock(state_->mutex);
        state_->sender_alive = false;
        to_wake = state_->wakers.take();
      }
      detail::wake_all(to_wake);
      state_.reset();
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
  };

  // Thread: used by one task at a time; move-only.
  class Receiver {
   public:
    using Output = core::Result<T, OneShotError>;  // select source

    Receiver(Receiver&&) noexcept = default;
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

    // The value, or Dropped when the sender went away without one.
    boost::asio::awaitable<Output> recv() { return recv_state(state_); }

    core::Result<T, OneShotTryError> try_recv() {
      std::lock_guard lock(state_->mutex);
      if (state_->value) return take(*state_);
      if (!state_->sender_alive) return core::err(OneShotTryError::Dropped);
      return core::err(OneShotTryError::Empty);
    }

    std::optional<Output> poll() { return poll_state(*state_); }
    Subscription subscribe(std::shared_ptr<Waker> waker) { return subscribe_state(state_, waker); }

    // A select source over this receiver, passed by value while the Receiver stays put.
    class Source {
     public:
      using Output = core::Result<T, OneShotError>;
      std::optional<Output> poll() { return poll_state(*state_); }
      Subscription subscribe(std::shared_ptr<Waker> waker) {
        return subscribe_state(state_, std::move(waker));
      }

     private:
      friend class Receiver;
      explicit Source(std::shared_ptr<detail::OneShotState<T>> st) : state_(std::move(st)) {}
      std::shared_ptr<detail::OneShotState<T>> state_;
    };
    Source source() const { return Source(state_); }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<detail::OneShotState<T>> st) : state_(std::move(st)) {}

    static T take(detail::OneShotState<T>& st) {
      T v = std::move(*st.value);
      st.value.reset();
      return v;
    }

    static std::optional<Output> poll_state(detail::OneShotState<T>& st) {
      std::lock_guard lock(st.mutex);
      if (st.value) return Output(take(st));
      if (!st.sender_alive) return Output(core::err(OneShotError::Dropped));
      return std::nullopt;
    }

    static Subscription subscribe_state(std::shared_ptr<detail::OneShotState<T>> st,
                                        std::shared_ptr<Waker> waker) {
      Waker* key = waker.get();
      {
        std::lock_guard lock(st->mutex);
        st->wakers.add(std::move(waker));
      }
      return Subscription([st, key] {
        std::lock_guard lock(st->mutex);
        st->wakers.remove(key);
      });
    }

    static boost::asio::awaitable<Output> recv_state(std::shared_ptr<detail::OneShotState<T>> st) {
      for (;;) {
        auto waker = Waker::create();
        Subscription sub = subscribe_state(st, waker);
        if (auto out = poll_state(*st)) co_return std::move(*out);
        co_await waker->wait();
      }
    }

    void release() {
      if (!state_) return;
      std::optional<T> dropped;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        dropped.swap(state_->value);
      }
      state_.reset();
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
  };
};

}  // namespace zuvo::runtime
