/*
 * Runs a bounded queue, a one-shot, an async mutex and select together in one coroutine and checks
 * the number it returns.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zuvo/runtime/async_mutex.hpp"
#include "zuvo/runtime/bounded_queue.hpp"
#include "zuvo/runtime/child_output.hpp"
#include "zuvo/runtime/one_shot.hpp"
#include "zuvo/runtime/path_lookup.hpp"
#include "zuvo/runtime/select.hpp"

namespace zuvo::runtime {
namespace {
using testing::block_on;

boost::asio::awaitable<int> roundtrip() {
  auto [tx, rx] = BoundedQueue<int>::create(2);
  auto [otx, orx] = OneShot<int>::create();
  AsyncMutex<int> m(5);
  {
    // The guard's scope must close here; otherwise the second lock below would wait on this one.
    auto g = co_await m.lock();
    *g += 1;
  }
  (void)co_await tx.send(1);
  // Only the queue holds a value, since otx stays alive and unsent, so branch 0 yields 1.
  auto r = co_await select(branch(std::move(rx)), branch(std::move(orx)));
  auto g = co_await m.lock();
  // 1 from the queue plus the mutex value, 5 raised to 6, gives 7.
  co_return std::get<0>(r).value() + *g;
}

TEST(Smoke, Compiles) { EXPECT_EQ(block_on(roundtrip()), 7); }
}  // namespace
}  // namespace zuvo::runtime
