// Bounded queue, one-shot and asynchronous mutex.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "zuvo/runtime/async_mutex.hpp"
#include "zuvo/runtime/bounded_queue.hpp"
#include "zuvo/runtime/one_shot.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/testing/run_on_runtime.hpp"

namespace zuvo::runtime {
namespace {

using zuvo::testing::run_on_runtime;
using Queue = BoundedQueue<int>;

boost::asio::awaitable<std::vector<int>> drain(Queue::Receiver rx) {
  std::vector<int> got;
  while (auto item = co_await rx.recv()) got.push_back(*item);
  co_return got;
}

TEST(BoundedQueue, EndComesOnlyAfterEveryItemWasTaken) {
  auto [tx, rx] = Queue::create(4);
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(tx.try_send(i));
  { auto gone = std::move(tx); }
  EXPECT_EQ(run_on_runtime(drain(std::move(rx))), (std::vector<int>{1, 2, 3}));
}

TEST(BoundedQueue, EndWaitsForTheLastSenderCopy) {
  auto [tx, rx] = Queue::create(4);
  auto copy = tx;
  { auto gone = std::move(tx); }
  auto empty = rx.try_recv();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), TryRecvError::Empty);
  { auto gone = std::move(copy); }
  auto ended = rx.try_recv();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), TryRecvError::Ended);
}

TEST(BoundedQueue, SenderWaitsWhileFullAndResumesWhenRoomIsMade) {
  auto [tx, rx] = Queue::create(1);
  ASSERT_TRUE(tx.try_send(1));
  auto full = tx.try_send(2);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().reason, TrySendFailure::Full);
  EXPECT_EQ(full.error().item, 2);

  auto sender = spawn(tx.send(2));
  EXPECT_EQ(run_on_runtime(rx.recv()), std::optional<int>(1));
  auto sent = run_on_runtime(sender.join());
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->ok());
  EXPECT_EQ(run_on_runtime(rx.recv()), std::optional<int>(2));
}

TEST(BoundedQueue, DroppingTheReceiverFailsAndWakesBlockedSenders) {
  auto [tx, rx] = Queue::create(1);
  ASSERT_TRUE(tx.try_send(1));
  std::vector<Task<core::Result<void, SendError<int>>>> blocked;
  for (int i = 0; i < 3; ++i) blocked.push_back(spawn(tx.send(10 + i)));
  // The receiver must go while the senders wait, not before they start.
  while (rx.waiting_senders() < 3) std::this_thread::yield();
  { auto gone = std::move(rx); }
  for (int i = 0; i < 3; ++i) {
    auto joined = run_on_runtime(blocked[i].join());
    ASSERT_TRUE(joined);
    ASSERT_FALSE(joined->ok());
    EXPECT_EQ(joined->error().item, 10 + i);  // the item comes back to its sender
  }
  EXPECT_TRUE(tx.is_closed());
  auto closed = tx.try_send(5);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().reason, TrySendFailure::Closed);
}

TEST(BoundedQueue, ASendThatOutlivesItsSenderIsReceivedBeforeTheEnd) {
  auto [tx, rx] = Queue::create(4);
  auto pending = tx.send(7);
  { auto gone = std::move(tx); }
  // The send not yet run still counts as a sender: the end must not be seen before its item.
  auto early = rx.try_recv();
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error(), TryRecvError::Empty);
  ASSERT_TRUE(run_on_runtime(std::move(pending)));
  EXPECT_EQ(run_on_runtime(drain(std::move(rx))), (std::vector<int>{7}));
}

TEST(BoundedQueue, ADroppedSendAwaitableReleasesItsSender) {
  auto [tx, rx] = Queue::create(4);
  { auto never_run = tx.send(7); }
  { auto gone = std::move(tx); }
  auto ended = rx.try_recv();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error(), TryRecvError::Ended);
}

TEST(BoundedQueue, SendAllQueuesInOrderAsRoomIsMadeAndNeverBeyondTheCapacity) {
  auto [tx, rx] = Queue::create(2);
  auto sending = spawn(tx.send_all({1, 2, 3, 4, 5}));
  // Two fit; the rest waits for room rather than overfilling the queue.
  while (rx.waiting_senders() < 1) std::this_thread::yield();
  EXPECT_EQ(rx.size(), 2u);
  { auto gone = std::move(tx); }
  EXPECT_EQ(run_on_runtime(drain(std::move(rx))), (std::vector<int>{1, 2, 3, 4, 5}));
  auto sent = run_on_runtime(sending.join());
  ASSERT_TRUE(sent);
  EXPECT_TRUE(sent->ok());
}

TEST(BoundedQueue, SendAllToAGoneReceiverHandsBackWhatWasNotQueuedInOrder) {
  auto [tx, rx] = Queue::create(2);
  auto sending = spawn(tx.send_all({1, 2, 3, 4, 5}));
  while (rx.waiting_senders() < 1) std::this_thread::yield();
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1);
  // Taking one made room for the third; the sender waits again for the fourth.
  while (rx.waiting_senders() < 1 || rx.size() < 2) std::this_thread::yield();
  { auto gone = std::move(rx); }
  auto sent = run_on_runtime(sending.join());
  ASSERT_TRUE(sent);
  ASSERT_FALSE(sent->ok());
  EXPECT_EQ(sent->error().item, (std::vector<int>{4, 5}));
}

TEST(BoundedQueue, TryRecvIfTakesTheFirstItemOnlyWhenItIsWanted) {
  auto [tx, rx] = Queue::create(4);
  ASSERT_TRUE(tx.try_send(2));
  ASSERT_TRUE(tx.try_send(3));
  const auto even = [](const int& v) { return v % 2 == 0; };
  EXPECT_EQ(rx.try_recv_if(even), std::optional<int>(2));
  // An odd item in front stops the taking even though nothing else would be skipped over.
  EXPECT_EQ(rx.try_recv_if(even), std::nullopt);
  EXPECT_EQ(rx.size(), 1u);
  auto rest = rx.try_recv();
  ASSERT_TRUE(rest);
  EXPECT_EQ(*rest, 3);
  EXPECT_EQ(rx.try_recv_if(even), std::nullopt);
}

TEST(BoundedQueue, DroppingTheReceiverReleasesWaitersOfQueuedReplies) {
  // A request still queued when the consumer goes away must not leave its caller waiting.
  auto [tx, rx] = BoundedQueue<OneShot<int>::Sender>::create(4);
  auto [reply_tx, reply_rx] = OneShot<int>::create();
  ASSERT_TRUE(tx.try_send(std::move(reply_tx)));
  { auto gone = std::move(rx); }
  auto reply = run_on_runtime(reply_rx.recv());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), OneShotError::Dropped);
}

// Until `count` senders wait for room in the queue behind `rx`, or `limit` has passed.
bool await_waiting_senders(const Queue::Receiver& rx, std::size_t count,
                           std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (rx.waiting_senders() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

using RoomOrOther = std::variant<Room, std::optional<int>>;

boost::asio::awaitable<RoomOrOther> room_or_other(Queue::Sender::RoomSource room,
                                                  Queue::Receiver::Source other) {
  co_return co_await select(branch(std::move(room)), branch(std::move(other)));
}

TEST(BoundedQueue, RoomSourceIsReadyWhileThereIsRoomOrTheReceiverIsGone) {
  // What happens once the select waits (the queue is full and open then).
  enum class Then { Nothing, Receive, DropReceiver, OtherBranch };
  struct Case {
    const char* name;
    std::size_t queued;  // into a queue of capacity 2, before the select
    bool receiver_gone;  // before the select
    Then then;
    RoomOrOther want;
  };
  const Case cases[] = {
      {"room at once", 1, false, Then::Nothing, Room::Free},
      {"full, then a receive makes room and wakes the waiter", 2, false, Then::Receive, Room::Free},
      {"full, then the receiver goes and wakes the waiter", 2, false, Then::DropReceiver,
       Room::Closed},
      {"receiver gone already", 2, true, Then::Nothing, Room::Closed},
      {"full, the wait ends by another branch", 2, false, Then::OtherBranch, std::optional<int>(9)},
  };
  for (const Case& c : cases) {
    auto [tx, rx] = Queue::create(2);
    auto [other_tx, other_rx] = Queue::create(1);
    for (std::size_t i = 0; i < c.queued; ++i) ASSERT_TRUE(tx.try_send(static_cast<int>(i)));
    std::optional<Queue::Receiver> receiver(std::move(rx));
    if (c.receiver_gone) receiver.reset();
    auto waiting =
        zuvo::testing::start_on_runtime(room_or_other(tx.room_source(), other_rx.source()));
    if (c.then != Then::Nothing) {
      ASSERT_TRUE(await_waiting_senders(*receiver, 1)) << c.name << ": the select never waited";
    }
    switch (c.then) {
      case Then::Nothing:
        break;
      case Then::Receive:
        ASSERT_TRUE(receiver->try_recv()) << c.name;
        break;
      case Then::DropReceiver:
        receiver.reset();
        break;
      case Then::OtherBranch:
        ASSERT_TRUE(other_tx.try_send(9)) << c.name;
        break;
    }
    EXPECT_EQ(zuvo::testing::wait_for(waiting, std::chrono::seconds(10)), c.want) << c.name;
    if (!receiver) continue;
    // Polling took nothing and reserved nothing: the room is still there for a send.
    const std::size_t left = receiver->size();
    EXPECT_EQ(left, c.then == Then::Receive ? c.queued - 1 : c.queued) << c.name;
    // The ended wait left no waker behind, so the next receive wakes nobody.
    EXPECT_EQ(receiver->waiting_senders(), 0u) << c.name;
    ASSERT_TRUE(receiver->try_recv()) << c.name;
    EXPECT_EQ(tx.room_source().poll(), std::optional<Room>(Room::Free)) << c.name;
    EXPECT_TRUE(tx.try_send(5)) << c.name;
  }
}

TEST(BoundedQueue, TrySendSomeQueuesWhatFitsInOrderAndKeepsTheRest) {
  auto [tx, rx] = Queue::create(3);
  ASSERT_TRUE(tx.try_send(0));
  std::vector<int> run{1, 2, 3, 4};
  ASSERT_TRUE(tx.try_send_some(run));
  EXPECT_EQ(run, (std::vector<int>{3, 4}));
  // Full: nothing is taken, and that is no failure.
  ASSERT_TRUE(tx.try_send_some(run));
  EXPECT_EQ(run, (std::vector<int>{3, 4}));
  ASSERT_TRUE(rx.try_recv());
  ASSERT_TRUE(tx.try_send_some(run));
  EXPECT_EQ(run, (std::vector<int>{4}));
  for (int want : {1, 2, 3}) {
    auto got = rx.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, want);
  }
  { auto gone = std::move(rx); }
  auto closed = tx.try_send_some(run);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), TrySendFailure::Closed);
  EXPECT_EQ(run, (std::vector<int>{4}));
}

// A receiver parked in recv() learns of an item only by being woken, so a send that never waits
// must wake it or it sleeps beside the item. The receiver runs on a loop of the test's own: once
// that loop has nothing left to run, the receiver is parked in its wait, not between its look at
// the queue and the wait, where it would find the item without any wake.
TEST(BoundedQueue, ASendThatNeverWaitsWakesAReceiverWaitingInRecv) {
  struct Case {
    const char* name;
    std::function<bool(const Queue::Sender&)> send;  // queues 1 first; true when all went
  };
  const Case cases[] = {
      {"try_send", [](const Queue::Sender& tx) { return tx.try_send(1).ok(); }},
      {"try_send_some",
       [](const Queue::Sender& tx) {
         std::vector<int> run{1, 2};
         return tx.try_send_some(run).ok() && run.empty();
       }},
  };
  for (const Case& c : cases) {
    boost::asio::io_context loop;
    auto [tx, rx] = Queue::create(4);
    std::optional<std::optional<int>> received;
    boost::asio::co_spawn(loop, rx.recv(), [&](std::exception_ptr, std::optional<int> item) {
      received.emplace(item);
    });
    loop.poll();
    ASSERT_FALSE(received) << c.name << ": received before anything was sent";
    ASSERT_TRUE(c.send(tx)) << c.name;
    loop.restart();
    loop.poll();
    EXPECT_EQ(received, std::optional<std::optional<int>>(1)) << c.name << ": never woken";
  }
}

TEST(OneShot, DeliversTheValue) {
  auto [tx, rx] = OneShot<std::string>::create();
  auto waiter = spawn(rx.recv());
  ASSERT_TRUE(std::move(tx).send("answer"));
  auto got = run_on_runtime(waiter.join());
  ASSERT_TRUE(got);
  ASSERT_TRUE(*got);
  EXPECT_EQ(**got, "answer");
}

TEST(OneShot, ASenderDroppedWhileTheReceiverWaitsIsSeenAsDropped) {
  auto [tx, rx] = OneShot<int>::create();
  auto waiter = spawn(rx.recv());
  { auto gone = std::move(tx); }
  auto got = run_on_runtime(waiter.join());
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error(), OneShotError::Dropped);
}

TEST(OneShot, SendingToAGoneReceiverHandsTheValueBack) {
  auto [tx, rx] = OneShot<int>::create();
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  auto sent = std::move(tx).send(7);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), 7);
}

boost::asio::awaitable<void> take_in_turn(AsyncMutex<std::vector<int>> m, int id) {
  auto guard = co_await m.lock();
  guard->push_back(id);
}

// Starts one locking task and waits until it stands in line, so the arrival order is known.
void enqueue_waiter(const AsyncMutex<std::vector<int>>& m, std::vector<Task<void>>& tasks, int id,
                    std::size_t expected_waiting) {
  tasks.push_back(spawn(take_in_turn(m, id)));
  while (m.waiting() < expected_waiting) std::this_thread::yield();
}

TEST(AsyncMutex, GrantsTheLockInArrivalOrder) {
  AsyncMutex<std::vector<int>> m;
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  std::vector<Task<void>> tasks;
  for (int id = 0; id < 6; ++id) enqueue_waiter(m, tasks, id, static_cast<std::size_t>(id) + 1);
  held->unlock();
  for (auto& t : tasks) ASSERT_TRUE(run_on_runtime(t.join()));
  auto guard = m.try_lock();
  ASSERT_TRUE(guard);
  EXPECT_EQ(**guard, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(AsyncMutex, ACancelledWaiterNeverStrandsTheLock) {
  // Run many times: the cancellation sometimes lands just after the lock was handed over.
  for (int round = 0; round < 200; ++round) {
    AsyncMutex<std::vector<int>> m;
    auto held = m.try_lock();
    ASSERT_TRUE(held);
    std::vector<Task<void>> tasks;
    enqueue_waiter(m, tasks, 1, 1);
    enqueue_waiter(m, tasks, 2, 2);
    if (round % 2 == 0) {
      tasks[0].cancel();
      held->unlock();
    } else {
      held->unlock();
      tasks[0].cancel();
    }
    (void)run_on_runtime(tasks[0].join());
    ASSERT_TRUE(run_on_runtime(tasks[1].join()));
    auto after = m.try_lock();
    ASSERT_TRUE(after) << "round " << round;
    EXPECT_EQ((*after)->back(), 2);
  }
}

}  // namespace
}  // namespace zuvo::runtime
