// Select over several sources, timers and task handles.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "zuvo/runtime/bounded_queue.hpp"
#include "zuvo/runtime/one_shot.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/runtime/timer.hpp"
#include "zuvo/testing/run_on_runtime.hpp"

namespace zuvo::runtime {
namespace {

using zuvo::testing::run_on_runtime;
using namespace std::chrono_literals;
using Queue = BoundedQueue<int>;

// Waits on both receivers at once and returns the winning branch's index, 0 for a and 1 for b;
// passing false for a_enabled keeps branch a out of the race.
boost::asio::awaitable<std::size_t> select_index(std::shared_ptr<Queue::Receiver> a,
                                                 std::shared_ptr<Queue::Receiver> b,
                                                 bool a_enabled) {
  auto r = co_await select(branch(a_enabled, a->source()), branch(b->source()));
  co_return r.index();
}

TEST(Select, ADisabledBranchIsNeverTaken) {
  auto [atx, arx] = Queue::create(4);
  auto [btx, brx] = Queue::create(4);
  auto a = std::make_shared<Queue::Receiver>(std::move(arx));
  auto b = std::make_shared<Queue::Receiver>(std::move(brx));
  ASSERT_TRUE(atx.try_send(1));
  // a already has an item when the select starts, so a finished select that had taken a would have
  // answered 0.
  auto waiting = spawn(select_index(a, b, /*a_enabled=*/false));
  ASSERT_TRUE(btx.try_send(2));
  // Only b's send lets the spawned select finish, and the expected index 1 shows it waited for b
  // instead of taking a's ready item.
  auto got = run_on_runtime(waiting.join());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 1u);
  EXPECT_EQ(a->size(), 1u);  // the disabled source's item is still there
}

TEST(Select, StartsAtARandomSourceSoNoneStarves) {
  auto [atx, arx] = Queue::create(4);
  auto [btx, brx] = Queue::create(4);
  auto a = std::make_shared<Queue::Receiver>(std::move(arx));
  auto b = std::make_shared<Queue::Receiver>(std::move(brx));
  std::array<int, 2> wins{};
  // Each round starts with both queues holding one item, so the choice between them rests only on
  // where select begins looking.
  for (int i = 0; i < 400; ++i) {
    // Both always ready; refill whichever was taken.
    if (a->size() == 0) {
      ASSERT_TRUE(atx.try_send(i));
    }
    if (b->size() == 0) {
      ASSERT_TRUE(btx.try_send(i));
    }
    // The returned index, 0 or 1, picks the counter to bump.
    ++wins[run_on_runtime(select_index(a, b, true))];
    // The source that lost keeps its item: nothing is taken and then dropped.
    ASSERT_EQ(a->size() + b->size(), 1u);
  }
  // Each side wins about 200 times; 100 is more than ten standard deviations away.
  EXPECT_GT(wins[0], 100);
  EXPECT_GT(wins[1], 100);
}

// The deadline is the second branch, so index 1 means the timer fired before any reply came.
boost::asio::awaitable<std::size_t> reply_or_deadline(OneShot<int>::Receiver rx,
                                                      TimePoint deadline) {
  auto r = co_await select(branch(std::move(rx)), branch(deadline_source(deadline)));
  co_return r.index();
}

TEST(Select, DeadlineEndsTheWaitWhenNothingElseComes) {
  auto [tx, rx] = OneShot<int>::create();
  const auto start = Clock::now();
  // tx stays alive and unused, so only the deadline can end this wait.
  EXPECT_EQ(run_on_runtime(reply_or_deadline(std::move(rx), start + 50ms)), 1u);
  // The elapsed time must be at least the 50ms, showing the deadline did not fire early.
  EXPECT_GE(Clock::now() - start, 50ms);
}

TEST(Select, TaskHandleIsASource) {
  auto slow = spawn([]() -> boost::asio::awaitable<int> {
    co_await sleep_for(10s);
    co_return 1;
  }());
  auto quick = spawn([]() -> boost::asio::awaitable<int> { co_return 2; }());
  auto r = run_on_runtime([](Task<int> s, Task<int> q) -> boost::asio::awaitable<int> {
    // quick finishes at once while slow sleeps ten seconds, so branch 1 wins and its value 2 comes
    // back; any other index yields -1.
    auto v = co_await select(branch(s), branch(q));
    co_return v.index() == 1 ? std::get<1>(v).value() : -1;
  }(slow, quick));
  EXPECT_EQ(r, 2);
  // slow is still running after the select, and cancelling it lets the test end without sleeping
  // the full ten seconds.
  slow.cancel();
  auto cancelled = run_on_runtime(slow.join());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, JoinErrorKind::Cancelled);
}

TEST(Task, ReportsFinishingAndItsResultOnce) {
  auto gate = OneShot<int>::create();
  auto task = spawn([](OneShot<int>::Receiver rx) -> boost::asio::awaitable<int> {
    auto v = co_await rx.recv();
    co_return v ? *v * 2 : -1;
  }(std::move(gate.second)));
  EXPECT_FALSE(task.is_finished());
  // The task doubles the received 21, so its result is 42.
  ASSERT_TRUE(std::move(gate.first).send(21));
  auto first = run_on_runtime(task.join());
  EXPECT_TRUE(task.is_finished());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 42);
  // The result was handed out by the first join, so a second join reports Taken.
  auto second = run_on_runtime(task.join());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, JoinErrorKind::Taken);
}

TEST(Task, AnExceptionBecomesAFailureWithItsText) {
  auto task = spawn([]() -> boost::asio::awaitable<void> {
    co_await sleep_for(0ms);
    throw std::runtime_error("boom");
  }());
  auto r = run_on_runtime(task.join());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, JoinErrorKind::Failed);
  EXPECT_EQ(r.error().message, "boom");
}

TEST(Task, CancelBeforeTheFirstSuspensionStillCancels) {
  auto task = spawn([]() -> boost::asio::awaitable<void> { co_await sleep_for(10s); }());
  // cancel is called right after spawn, before the test has run the runtime to let the coroutine
  // reach its sleep.
  task.cancel();
  auto r = run_on_runtime(task.join());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, JoinErrorKind::Cancelled);
}

TEST(Task, DetachedTasksSwallowExceptions) {
  auto [tx, rx] = OneShot<int>::create();
  spawn_detached([]() -> boost::asio::awaitable<void> {
    co_await sleep_for(0ms);
    throw std::runtime_error("nobody listens");
  }());
  spawn_detached([](OneShot<int>::Sender s) -> boost::asio::awaitable<void> {
    (void)std::move(s).send(1);
    co_return;
  }(std::move(tx)));
  // Receiving 1 shows the second detached task still ran after the first one threw.
  auto got = run_on_runtime(rx.recv());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 1);
}

TEST(RunBlocking, RunsOnTheBlockingPoolAndNotOnARuntimeWorker) {
  struct Where {
    int value;
    std::thread::id thread;
    bool on_worker;
  };
  const auto caller = std::this_thread::get_id();
  auto where = run_on_runtime(run_blocking([] {
    return Where{
        7, std::this_thread::get_id(),
        executor().target<boost::asio::io_context::executor_type>()->running_in_this_thread()};
  }));
  EXPECT_EQ(where.value, 7);
  EXPECT_NE(where.thread, caller);
  EXPECT_FALSE(where.on_worker);
}

TEST(Deadline, BeyondTheClockMeansNone) {
  // A maximal duration cannot be added to the current time without overflowing, so deadline_after
  // gives no deadline at all.
  EXPECT_FALSE(deadline_after(Clock::duration::max()).has_value());
  auto soon = deadline_after(5s);
  ASSERT_TRUE(soon.has_value());
  EXPECT_GT(*soon, Clock::now());
}

}  // namespace
}  // namespace zuvo::runtime
