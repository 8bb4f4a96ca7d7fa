#pragma once
// Time on the monotonic clock: sleeps, deadlines and a deadline source for select.

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zuvo/runtime/waker.hpp"

namespace zuvo::runtime {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// Now plus `limit`; none when the sum lies beyond the clock's range (which means "no deadline").
std::optional<TimePoint> deadline_after(Clock::duration limit);

boost::asio::awaitable<void> sleep_until(TimePoint when);
boost::asio::awaitable<void> sleep_for(Clock::duration how_long);

struct DeadlineReached {};

// Select source: ready once the clock has reached `when`.
// Thread: any; each subscription arms a timer of its own.
class DeadlineSource {
 public:
  using Output = DeadlineReached;

  explicit DeadlineSource(TimePoint when) : when_(when) {}

  std::optional<Output> poll() const;
  Subscription subscribe(std::shared_ptr<Waker> waker) const;

 private:
  TimePoint when_;
};

inline DeadlineSource deadline_source(TimePoint when) { return DeadlineSource(when); }

}  // namespace zuvo::runtime
