#include "zuvo/runtime/waker.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zuvo/runtime/runtime.hpp"

namespace zuvo::runtime {

template <class Handler>
struct Waker::PendingHandler : Waker::Pending {
  explicit PendingHandler(Handler h) : handler(std::move(h)) {}
  void complete(boost::system::error_code ec) override { std::move(handler)(ec); }
  Handler handler;
};

std::shared_ptr<Waker> Waker::create() { return std::shared_ptr<Waker>(new Waker()); }

void Waker::wake() { complete({}); }

void Waker::complete(boost::system::error_code ec) {
  std::unique_ptr<Pending> handler;
  boost::asio::any_io_executor ex;
  {
    std::lock_guard lock(mutex_);
    if (!handler_) {
      if (!ec) woken_ = true;
      return;
    }
    handler = std::move(handler_);
    ex = std::exchange(handler_executor_, {});
  }
  // Never run inline: the waker may be woken while its caller holds other locks. Deferred rather
  // than posted: woken from a worker, the waiter runs on that thread once the waking step ends,
  // instead of another worker being woken for it and the items moving between processors.
  boost::asio::defer(ex, [h = std::move(handler), ec]() mutable { h->complete(ec); });
}

boost::asio::awaitable<void> Waker::wait() {
  struct OnCancel {
    std::weak_ptr<Waker> waker;
    void operator()(boost::asio::cancellation_type_t) const {
      if (auto w = waker.lock()) w->complete(boost::asio::error::operation_aborted);
    }
  };
  auto self = shared_from_this();
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                     void(boost::system::error_code)>(
      [self](auto handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto ex = boost::asio::get_associated_executor(handler, executor());
        // Installed before the handler is stored: cancellation is delivered on the waiting task's
        // strand, which is running this very function, so it cannot come in between.
        if (slot.is_connected()) slot.template emplace<OnCancel>(OnCancel{self});
        {
          std::unique_lock lock(self->mutex_);
          if (!self->woken_) {
            self->handler_ =
                std::make_unique<PendingHandler<decltype(handler)>>(std::move(handler));
            self->handler_executor_ = ex;
            return;
          }
          self->woken_ = false;
        }
        boost::asio::post(
            ex, [h = std::move(handler)]() mutable { std::move(h)(boost::system::error_code{}); });
      },
      boost::asio::use_awaitable);
}

}  // namespace zuvo::runtime
