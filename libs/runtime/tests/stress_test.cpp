// Many senders, a selecting receiver and cancellation on both sides, across all worker threads:
// every item that a send reported as queued is received exactly once, and nothing else is.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <vector>

#include "zuvo/runtime/bounded_queue.hpp"
#include "zuvo/runtime/one_shot.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/testing/run_on_runtime.hpp"

namespace zuvo::runtime {
namespace {

using zuvo::testing::run_on_runtime;
using Queue = BoundedQueue<long>;

struct Ledger {
  std::mutex mutex;
  std::vector<long> sent;
};

boost::asio::awaitable<void> produce(Queue::Sender tx, std::shared_ptr<Ledger> ledger, long first,
                                     long count) {
  for (long id = first; id < first + count; ++id) {
    auto r = co_await tx.send(id);
    if (!r) co_return;
    // Recorded before the next suspension, where a cancellation could end this task.
    std::lock_guard lock(ledger->mutex);
    ledger->sent.push_back(id);
  }
}

// Lets a task that may be cancelled share the single receiver, one select at a time.
using SharedReceiver = std::shared_ptr<Queue::Receiver>;

// One select; the branch index and what it yielded.
boost::asio::awaitable<std::pair<std::size_t, std::optional<long>>> select_once(SharedReceiver a,
                                                                                SharedReceiver b,
                                                                                bool a_open,
                                                                                bool b_open) {
  auto r = co_await select(branch(a_open, a->source()), branch(b_open, b->source()));
  if (r.index() == 0) co_return std::make_pair(std::size_t{0}, std::get<0>(r));
  co_return std::make_pair(std::size_t{1}, std::get<1>(r));
}

// Receives everything. After `pause_at` items it tells the test and waits for the go-ahead, so
// that the test's cancellations find the senders still at work.
boost::asio::awaitable<std::vector<long>> consume(SharedReceiver a, SharedReceiver b,
                                                  OneShot<bool>::Sender paused,
                                                  OneShot<bool>::Receiver resume, long pause_at) {
  std::vector<long> got;
  std::minstd_rand rng(7);
  bool a_open = true;
  bool b_open = true;
  std::optional<OneShot<bool>::Sender> signal(std::move(paused));
  while (a_open || b_open) {
    auto step = spawn(select_once(a, b, a_open, b_open));
    // Cancel about a third of the selects; some land after a value was already taken.
    if (rng() % 3 == 0) step.cancel();
    auto r = co_await step.join();
    if (!r) continue;  // cancelled before it took anything
    auto [which, item] = *r;
    if (!item) {
      (which == 0 ? a_open : b_open) = false;
      continue;
    }
    got.push_back(*item);
    if (signal && static_cast<long>(got.size()) >= pause_at) {
      (void)std::move(*signal).send(true);
      signal.reset();
      (void)co_await resume.recv();
    }
  }
  co_return got;
}

TEST(Stress, SendersReceiverAndCancellationLoseAndDuplicateNothing) {
  constexpr long kPerSender = 1500;
  constexpr int kSenders = 8;
  auto ledger = std::make_shared<Ledger>();
  auto [atx, arx] = Queue::create(4);
  auto [btx, brx] = Queue::create(4);
  auto [paused_tx, paused_rx] = OneShot<bool>::create();
  auto [resume_tx, resume_rx] = OneShot<bool>::create();
  auto a = std::make_shared<Queue::Receiver>(std::move(arx));
  auto b = std::make_shared<Queue::Receiver>(std::move(brx));
  // Fewer items than one sender sends: no sender can have finished when the consumer pauses.
  auto consumer = spawn(consume(a, b, std::move(paused_tx), std::move(resume_rx), kPerSender / 2));

  std::vector<Task<void>> senders;
  for (int s = 0; s < kSenders; ++s) {
    const Queue::Sender& tx = s % 2 == 0 ? atx : btx;
    senders.push_back(spawn(produce(tx, ledger, s * 1'000'000L, kPerSender)));
  }
  { auto gone = std::move(atx); }
  { auto gone = std::move(btx); }

  // Cancel three senders while they are still sending.
  ASSERT_TRUE(run_on_runtime(paused_rx.recv()));
  for (int s : {0, 3, 5}) senders[s].cancel();
  ASSERT_TRUE(std::move(resume_tx).send(true));

  auto received = run_on_runtime(consumer.join(), std::chrono::seconds(120));
  ASSERT_TRUE(received);
  std::vector<long> got = std::move(*received);
  std::vector<long> sent;
  {
    std::lock_guard lock(ledger->mutex);
    sent = ledger->sent;
  }
  std::sort(got.begin(), got.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end()) << "an item came twice";
  EXPECT_EQ(got, sent);
  EXPECT_LT(sent.size(), static_cast<std::size_t>(kPerSender * kSenders))
      << "the cancellations should have cut some senders short";
}

}  // namespace
}  // namespace zuvo::runtime
