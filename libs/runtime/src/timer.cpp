/*
 * Turns time limits into steady-clock deadlines without overflowing, and sleeps on timers bound to
 * the calling coroutine's executor; DeadlineSource offers both a clock poll and a timer-armed
 * wake.
 */
#include "zuvo/runtime/timer.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zuvo/runtime/runtime.hpp"

namespace zuvo::runtime {

std::optional<TimePoint> deadline_after(Clock::duration limit) {
  const TimePoint now = Clock::now();
  // A positive limit that reaches past TimePoint::max() gets no deadline at all; a negative limit
  // simply gives a time already past.
  if (limit > Clock::duration::zero() && limit > TimePoint::max() - now) return std::nullopt;
  return now + limit;
}

boost::asio::awaitable<void> sleep_until(TimePoint when) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, when);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<void> sleep_for(Clock::duration how_long) {
  // A limit that would overflow makes this sleep until TimePoint::max().
  auto when = deadline_after(how_long).value_or(TimePoint::max());
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, when);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

std::optional<DeadlineReached> DeadlineSource::poll() const {
  if (Clock::now() >= when_) return DeadlineReached{};
  return std::nullopt;
}

Subscription DeadlineSource::subscribe(std::shared_ptr<Waker> waker) const {
  auto timer = std::make_shared<boost::asio::steady_timer>(executor(), when_);
  // A cancelled timer completes with an error code, so only a real expiry calls wake().
  timer->async_wait([waker](boost::system::error_code ec) {
    if (!ec) waker->wake();
  });
  // The lambda's copy of the pointer keeps the timer alive for as long as the subscription holds
  // it.
  return Subscription([timer] { timer->cancel(); });
}

}  // namespace zuvo::runtime
