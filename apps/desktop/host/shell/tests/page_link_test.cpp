/*
 * Tests PageLink, which collects message texts from any thread and hands them to the page in
 * batches through one scheduled main-thread task, and PageChannel, which sends channel messages
 * under a window that only the page's acknowledgements reopen. FakeMainThread keeps the scheduled
 * tasks and the delivered texts, so each test decides when a drain runs. The tests cover post
 * order, generations (begin_page and close stop older senders), the window's message and byte
 * limits, when_ready wakeups, script_call_length batching, and parsing of the bridge's call and
 * acknowledgement records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zuvo/desktop_shell/page_link.hpp"

namespace zuvo::desktop_shell {
namespace {

// Stands in for the main loop: scheduled tasks run when the test says so.
struct FakeMainThread {
  // Tasks the link asked to schedule, held until run() is called.
  std::vector<std::function<void()>> tasks;
  // Texts in the order the link's deliver callback handed them over.
  std::vector<std::string> delivered;

  // The first callback schedules a task on the fake main thread; the second receives one batch of
  // texts for the page.
  std::shared_ptr<PageLink> make_link() {
    return std::make_shared<PageLink>(
        [this](std::function<void()> task) { tasks.push_back(std::move(task)); },
        [this](std::vector<std::string> texts) {
          for (std::string& text : texts) delivered.push_back(std::move(text));
        });
  }
  void run() {
    // Tasks scheduled while these run wait for the next run(); clear() makes the moved-from vector
    // surely empty.
    auto pending = std::move(tasks);
    tasks.clear();
    for (auto& task : pending) task();
  }
};

TEST(PageLink, RepliesAndChannelMessagesReachThePageInPostOrder) {
  FakeMainThread main;
  auto link = main.make_link();
  // The channel is tied to the link's current generation, with token "t" and channel id 1.
  PageChannel channel(link, link->generation(), "t", 1);
  EXPECT_TRUE(channel.send(R"({"n":1})"));
  EXPECT_TRUE(link->post(link->generation(), reply_message("t", 9, {true, "42"})));
  EXPECT_TRUE(channel.send(R"({"n":2})"));
  // Three posts before any drain share a single scheduled task, so the page gets them as one
  // batch.
  EXPECT_EQ(main.tasks.size(), 1u) << "one drain per batch";
  main.run();
  // Channel payloads and the reply's value are embedded as JSON, so "42" shows up as the number
  // 42, not as a string.
  EXPECT_EQ(main.delivered, (std::vector<std::string>{
                                R"({"kind":"channel","token":"t","id":1,"message":{"n":1}})",
                                R"({"kind":"reply","token":"t","id":9,"ok":true,"value":42})",
                                R"({"kind":"channel","token":"t","id":1,"message":{"n":2}})"}));
}

TEST(PageLink, MessagesFromManyThreadsKeepEachThreadsOrder) {
  FakeMainThread main;
  // The schedule callback runs on whichever thread posts, so the shared task list needs this lock.
  std::mutex schedule_mutex;
  auto link = std::make_shared<PageLink>(
      [&](std::function<void()> task) {
        std::lock_guard lock(schedule_mutex);
        main.tasks.push_back(std::move(task));
      },
      [&](std::vector<std::string> texts) {
        for (std::string& text : texts) main.delivered.push_back(std::move(text));
      });
  constexpr int kThreads = 4;
  constexpr int kMessages = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread's channel id is its index, which tells the threads apart below; passing 0
      // relies on a fresh link's generation being 0.
      PageChannel channel(link, 0, "t", static_cast<std::uint64_t>(t));
      // 4 threads times 200 tiny messages is 800, below the 1024-message window, so no send meets
      // a full window.
      for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(channel.send(std::to_string(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  main.run();
  ASSERT_EQ(main.delivered.size(), static_cast<std::size_t>(kThreads * kMessages));
  // next[t] is the value expected next from thread t: threads may interleave, but each thread's
  // own messages must arrive as 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  for (const std::string& text : main.delivered) {
    auto message = nlohmann::json::parse(text);
    int thread = message["id"].get<int>();
    EXPECT_EQ(message["message"].get<int>(), next[thread]++);
  }
}

TEST(PageLink, NothingReachesAPageThatReplacedTheSender) {
  FakeMainThread main;
  auto link = main.make_link();
  PageChannel old_page(link, link->generation(), "t", 1);
  EXPECT_TRUE(old_page.send("1"));  // queued, not yet delivered
  // begin_page moves the link to a new generation, so the message already queued for the old page
  // is dropped at the drain as well.
  link->begin_page();               // the view committed a new page
  EXPECT_FALSE(old_page.send("2"));
  main.run();
  EXPECT_TRUE(main.delivered.empty());

  // A channel for the new page must be made with the new generation to get through.
  PageChannel new_page(link, link->generation(), "u", 1);
  EXPECT_TRUE(new_page.send("3"));
  main.run();
  EXPECT_EQ(main.delivered.size(), 1u);
}

TEST(PageLink, SendFailsOnceTheViewIsGone) {
  FakeMainThread main;
  auto link = main.make_link();
  PageChannel channel(link, link->generation(), "t", 1);
  EXPECT_TRUE(channel.send("1"));
  // After close, queued messages are dropped and new sends are refused.
  link->close();
  EXPECT_FALSE(channel.send("2"));
  main.run();
  EXPECT_TRUE(main.delivered.empty());
}

TEST(PageLink, ChannelRefusesTextThatThePageCouldNotRead) {
  FakeMainThread main;
  auto link = main.make_link();
  PageChannel channel(link, link->generation(), "t", 1);
  // Truncated JSON and a string holding an invalid UTF-8 byte are both refused before anything is
  // scheduled.
  EXPECT_FALSE(channel.send("{\"a\":"));
  EXPECT_FALSE(channel.send("\"\xff\""));
  EXPECT_TRUE(main.tasks.empty());
}

// A channel payload whose message, as posted, is exactly `bytes` long.
std::string payload_posting(std::size_t bytes) {
  // frame is the posted size with the empty JSON string as payload, and its two quotes are counted
  // in it, so bytes - frame x's between quotes give a posted message of exactly bytes; if frame
  // were 50, asking for 60 gives 10 x's. bytes must be at least frame.
  const std::size_t frame = channel_message("t", 1, R"("")")->size();
  return '"' + std::string(bytes - frame, 'x') + '"';
}

// Channel messages sent while the window has room, without acknowledgements.
// Stops well past either limit, so a window that never fills shows as a wrong
// count instead of a test that eats the machine's memory.
std::size_t fill(PageChannel& channel, const std::string& payload) {
  std::size_t fitted = 0;
  std::size_t sent_bytes = 0;
  // Only payload sizes are added up, which stay under the posted sizes, so the byte cap is a loose
  // safety stop, not the window's own test.
  while (channel.ready() && fitted <= 2 * PageLink::kWindowMessages &&
         sent_bytes <= 4 * PageLink::kWindowBytes) {
    EXPECT_TRUE(channel.send(payload));
    ++fitted;
    sent_bytes += payload.size();
  }
  return fitted;
}

// What a sender that keeps pace with the page sends: the next message once the
// window has room. Small messages fill it by their count.
TEST(PageLink, AtMostTheWindowOfChannelMessagesIsInFlightUntilThePageAcknowledges) {
  FakeMainThread main;
  auto link = main.make_link();
  PageChannel channel(link, link->generation(), "t", 1);
  // The payloads "0" to "1023" are a few bytes each, so only the count can fill the window.
  for (std::size_t i = 0; i < PageLink::kWindowMessages; ++i) {
    ASSERT_TRUE(channel.ready()) << i;
    ASSERT_TRUE(channel.send(std::to_string(i)));
  }
  EXPECT_FALSE(channel.ready());
  ASSERT_LT(link->bytes_in_flight(), PageLink::kWindowBytes) << "the count must be what fills it";
  int woken = 0;
  // The callback is to run once when the window next has room.
  channel.when_ready([&] { ++woken; });
  // A reply is never held back, and never counts against the window.
  EXPECT_TRUE(link->post(link->generation(), reply_message("t", 9, {true, "1"})));
  main.run();
  // All window messages and the reply are delivered in the same drain.
  EXPECT_EQ(main.delivered.size(), PageLink::kWindowMessages + 1);
  EXPECT_EQ(main.delivered.back(), R"({"kind":"reply","token":"t","id":9,"ok":true,"value":1})");
  EXPECT_EQ(woken, 0) << "delivered is not handled: only the page's acknowledgement opens room";
  EXPECT_FALSE(channel.ready());

  // Acknowledging one frees one slot and runs the waiting callback at once, inside this call.
  link->acknowledge(1);
  EXPECT_EQ(woken, 1);
  EXPECT_TRUE(channel.ready());
  ASSERT_TRUE(channel.send("65"));
  EXPECT_FALSE(channel.ready());
  // 1023 still unacknowledged plus the one just sent fill the window again.
  EXPECT_EQ(link->in_flight(), PageLink::kWindowMessages);
  channel.when_ready([&] { ++woken; });
  link->acknowledge(PageLink::kWindowMessages);
  EXPECT_EQ(woken, 2) << "each wait is woken once";
  EXPECT_EQ(link->in_flight(), 0u);
  EXPECT_EQ(link->bytes_in_flight(), 0u);
}

// Large messages (Pi repeats the whole answer in every update) fill the window
// by their bytes long before their count: the message that reaches the limit
// still goes, the next waits. One larger than the whole window still goes
// alone, or a sender would wait for ever.
TEST(PageLink, LargeMessagesFillTheWindowByTheirBytes) {
  constexpr std::size_t kQuarter = PageLink::kWindowBytes / 4;
  struct Case {
    const char* name;
    std::size_t bytes;   // of each message as posted
    std::size_t fitted;  // before the window is full
  };
  // The window stays open while bytes in flight are under kWindowBytes, so the message that
  // crosses it still goes: with kQuarter + 1, three messages give 3 * kQuarter + 3, still under,
  // so a fourth goes; with kQuarter - 1, four give 4 * kQuarter - 4, so a fifth goes; with
  // kWindowBytes - 1 the second goes, but with kWindowBytes the first alone fills it.
  const Case cases[] = {
      {"a quarter of the bytes", kQuarter, 4},
      {"just over a quarter", kQuarter + 1, 4},
      {"just under a quarter", kQuarter - 1, 5},
      {"just under the whole window", PageLink::kWindowBytes - 1, 2},
      {"the whole window", PageLink::kWindowBytes, 1},
      {"twice the bytes", 2 * PageLink::kWindowBytes, 1},
  };
  for (const Case& c : cases) {
    FakeMainThread main;
    auto link = main.make_link();
    PageChannel channel(link, link->generation(), "t", 1);
    const std::string payload = payload_posting(c.bytes);
    EXPECT_EQ(fill(channel, payload), c.fitted) << c.name;
    // bytes_in_flight counts each message's full posted size, which payload_posting made exactly
    // c.bytes.
    EXPECT_EQ(link->bytes_in_flight(), c.fitted * c.bytes) << c.name;
    int woken = 0;
    channel.when_ready([&] { ++woken; });
    link->acknowledge(1);
    EXPECT_EQ(woken, 1) << c.name;
    // Freeing the oldest message's bytes lets exactly one more in: with a quarter each, three left
    // in flight plus one more reaches the limit again.
    EXPECT_EQ(fill(channel, payload), 1u) << c.name << ": one handled makes room for one";
    main.run();
    EXPECT_EQ(main.delivered.size(), c.fitted + 1) << c.name;
  }
}

// The page handles messages in the order it gets them, so an acknowledgement
// frees the bytes of the oldest ones.
TEST(PageLink, AnAcknowledgementFreesTheBytesOfTheOldestMessages) {
  FakeMainThread main;
  auto link = main.make_link();
  PageChannel channel(link, link->generation(), "t", 1);
  // The first message leaves room for 999 more bytes, so the second one of 2000 still goes and
  // closes the window at kWindowBytes + 1000.
  constexpr std::size_t kLarge = PageLink::kWindowBytes - 1000;
  ASSERT_TRUE(channel.send(payload_posting(kLarge)));
  ASSERT_TRUE(channel.send(payload_posting(2000)));
  EXPECT_FALSE(channel.ready());
  // Acknowledging one frees the large message, the older of the two, leaving 2000 bytes in flight.
  link->acknowledge(1);
  EXPECT_EQ(link->bytes_in_flight(), 2000u);
  EXPECT_TRUE(channel.ready());
  // Replies count against neither limit.
  EXPECT_TRUE(
      link->post(link->generation(), reply_message("t", 9, {true, payload_posting(kLarge)})));
  EXPECT_EQ(link->bytes_in_flight(), 2000u);
  EXPECT_EQ(link->in_flight(), 1u);
}

TEST(PageLink, AnAcknowledgementBeyondWhatIsInFlightDoesNotWidenTheWindow) {
  FakeMainThread main;
  auto link = main.make_link();
  PageChannel channel(link, link->generation(), "t", 1);
  ASSERT_TRUE(channel.send("0"));
  // Only one message is in flight, so the count and bytes go to zero and the extra 999 are not
  // kept as credit.
  link->acknowledge(1000);  // e.g. late, for the page before this one
  EXPECT_EQ(link->in_flight(), 0u);
  EXPECT_EQ(link->bytes_in_flight(), 0u);
  // After an oversized acknowledgement the window still holds exactly kWindowMessages small
  // messages.
  EXPECT_EQ(fill(channel, "1"), PageLink::kWindowMessages);
  link->acknowledge(10 * PageLink::kWindowMessages);
  // Half-window messages: the first leaves room, the second reaches the limit, so 2, as with no
  // earlier acknowledgements.
  EXPECT_EQ(fill(channel, payload_posting(PageLink::kWindowBytes / 2)), 2u);
}

// The figures themselves, written out: how long a click on 停止 waits behind a stream of updates
// was measured with these four, and the tests above only name them, so a changed figure would
// pass them all.
TEST(PageLink, TheWindowAndTheScriptCallKeepTheFiguresTheStopWaitWasMeasuredWith) {
  {
    FakeMainThread main;
    auto link = main.make_link();
    PageChannel channel(link, link->generation(), "t", 1);
    // 1024 messages in flight.
    EXPECT_EQ(fill(channel, "1"), 1024u) << "messages in flight";
  }
  struct BytesCase {
    const char* name;
    std::size_t bytes;  // of the one message in flight
    bool room;          // for another after it
  };
  const BytesCase bytes_cases[] = {
      {"one byte under 128 KiB in flight", 128 * 1024 - 1, true},
      {"128 KiB in flight", 128 * 1024, false},
  };
  for (const BytesCase& c : bytes_cases) {
    FakeMainThread main;
    auto link = main.make_link();
    PageChannel channel(link, link->generation(), "t", 1);
    // One message in flight, sized just under or exactly at 128 KiB, decides whether the window
    // still has room.
    ASSERT_TRUE(channel.send(payload_posting(c.bytes))) << c.name;
    EXPECT_EQ(channel.ready(), c.room) << c.name;
  }
  // 100 one-byte texts: the limit of 64 messages per script call decides here.
  EXPECT_EQ(script_call_length(std::vector<std::string>(100, "1"), 0), 64u)
      << "messages per script call";
  // 64 KiB exactly after the second message, one byte over with the third.
  EXPECT_EQ(script_call_length({std::string(64 * 1024 - 1, 'a'), "1", "2"}, 0), 2u)
      << "bytes per script call";
}

TEST(PageLink, AWaitForRoomEndsWhenThePageIsReplacedOrTheViewCloses) {
  struct Case {
    const char* name;
    // Ends the old page's wait either by starting a new page or by closing the view.
    std::function<void(PageLink&)> end;
  };
  const Case cases[] = {
      {"new page", [](PageLink& link) { link.begin_page(); }},
      {"view closed", [](PageLink& link) { link.close(); }},
  };
  // Filled by the count of small messages and by the bytes of large ones.
  const std::string fillers[] = {"1", payload_posting(PageLink::kWindowBytes / 3)};
  for (const Case& c : cases) {
    for (const std::string& filler : fillers) {
      FakeMainThread main;
      auto link = main.make_link();
      PageChannel channel(link, link->generation(), "t", 1);
      // Fills the window either by the count of small messages or by three messages of a third of
      // the bytes each.
      fill(channel, filler);
      int woken = 0;
      channel.when_ready([&] { ++woken; });
      // Ending the page wakes the waiter even though nothing was acknowledged.
      c.end(*link);
      EXPECT_EQ(woken, 1) << c.name;
      // Ready, so the sender tries at once and learns that the page is gone.
      EXPECT_TRUE(channel.ready()) << c.name;
      EXPECT_FALSE(channel.send("2")) << c.name;
    }
  }
}

TEST(PageLink, ANewPageStartsWithAnEmptyWindow) {
  const std::string fillers[] = {"1", payload_posting(PageLink::kWindowBytes / 3)};
  for (const std::string& filler : fillers) {
    FakeMainThread main;
    auto link = main.make_link();
    PageChannel old_page(link, link->generation(), "t", 1);
    // The number fitted on the old page is what an empty window holds, so the new page must fit
    // the same.
    const std::size_t fitted = fill(old_page, filler);
    link->begin_page();
    PageChannel new_page(link, link->generation(), "u", 1);
    EXPECT_EQ(fill(new_page, filler), fitted) << filler.size() << "-byte messages";
  }
}

TEST(PageLink, ASenderKeepingPaceWithThePageStaysInTheWindowAndInOrder) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::function<void()>> tasks;
  std::vector<std::string> delivered;
  // Unlike FakeMainThread, the schedule callback wakes the loop below, which waits on the
  // condition variable.
  auto link = std::make_shared<PageLink>(
      [&](std::function<void()> task) {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
        changed.notify_all();
      },
      [&](std::vector<std::string> texts) {
        for (std::string& text : texts) delivered.push_back(std::move(text));
      });
  constexpr int kMessages = 2000;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    PageChannel channel(link, link->generation(), "t", 1);
    for (int i = 0; i < kMessages; ++i) {
      // A full window makes the sender wait; the callback may run on the main thread inside
      // acknowledge, and the promise hands that wakeup to this thread.
      if (!channel.ready()) {
        std::promise<void> room;
        channel.when_ready([&room] { room.set_value(); });
        room.get_future().wait();
      }
      ASSERT_TRUE(channel.send(std::to_string(i)));
      // A reply after every 100th message must neither count against the window nor disturb
      // channel order.
      if (i % 100 == 0) link->post(link->generation(), reply_message("t", i, {true, "0"}));
    }
    done = true;
    std::lock_guard lock(mutex);
    changed.notify_all();
  });
  // The main thread: each drain is handled, then acknowledged, as the page does.
  std::size_t channel_messages = 0;
  std::size_t most_in_one_drain = 0;
  std::vector<int> order;
  // A sender that is never woken stalls the loop; the deadline turns that into a failure after 30
  // seconds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (channel_messages < static_cast<std::size_t>(kMessages)) {
    std::vector<std::function<void()>> now;
    {
      std::unique_lock lock(mutex);
      // Wakes for new tasks or for the sender finishing, and fails if neither happens before the
      // deadline.
      ASSERT_TRUE(changed.wait_until(lock, give_up, [&] { return !tasks.empty() || done; }))
          << "the sender stalled after " << channel_messages << " messages";
      now.swap(tasks);
    }
    for (auto& task : now) task();
    std::size_t in_drain = 0;
    for (const std::string& text : delivered) {
      auto message = nlohmann::json::parse(text);
      // Replies are left out of the count; only channel messages are acknowledged.
      if (message["kind"] != "channel") continue;
      ++in_drain;
      // dump() of the integer payload gives its digits, which stoi reads back.
      order.push_back(std::stoi(message["message"].dump()));
    }
    delivered.clear();
    most_in_one_drain = std::max(most_in_one_drain, in_drain);
    channel_messages += in_drain;
    // Acknowledging exactly what this drain handled, as the page does, is what lets the sender go
    // on.
    if (in_drain > 0) link->acknowledge(in_drain);
  }
  sender.join();
  // No drain may carry more channel messages than the window allows.
  EXPECT_LE(most_in_one_drain, PageLink::kWindowMessages);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) ASSERT_EQ(order[i], i);
}

TEST(ScriptCall, TakesAtMostItsCountOrItsBytesAndAlwaysOneMessage) {
  const std::string small(100, 'a');
  const std::string quarter(kBytesPerCall / 4, 'b');
  const std::string whole(kBytesPerCall, 'c');
  const std::string huge(kBytesPerCall * 3, 'd');
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::size_t first;
    std::size_t length;
  };
  // A script call takes up to kMessagesPerCall texts and kBytesPerCall bytes counted from first:
  // four quarters reach the bytes exactly, and a fifth would pass them, so it waits. Unlike the
  // window, a message that would pass the limit is left for the next call, unless it is the first
  // message, which always goes.
  const Case cases[] = {
      {"small messages stop at the count", std::vector<std::string>(200, small), 0,
       kMessagesPerCall},
      {"fewer than the count are all taken", std::vector<std::string>(10, small), 0, 10},
      {"the rest from an offset", std::vector<std::string>(10, small), 7, 3},
      {"nothing left", std::vector<std::string>(3, small), 3, 0},
      {"large messages stop at the bytes", std::vector<std::string>(10, quarter), 0, 4},
      {"a message that would pass the bytes waits for the next call", {whole, small}, 0, 1},
      {"one message larger than a call still goes alone", {huge, small, small}, 0, 1},
      {"after a large one the small ones go together", {huge, small, small}, 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script_call_length(c.texts, c.first), c.length) << c.name;
  }
}

TEST(ReplyMessage, WritesValueOrErrorAndNeverUnreadableText) {
  // A true result nests its value text as JSON under "value"; a false one nests it under "error".
  EXPECT_EQ(reply_message("t", 3, {true, R"({"a":1})"}),
            R"({"kind":"reply","token":"t","id":3,"ok":true,"value":{"a":1}})");
  EXPECT_EQ(reply_message("t", 3, {false, R"({"code":"INTERNAL_ERROR"})"}),
            R"({"kind":"reply","token":"t","id":3,"ok":false,"error":{"code":"INTERNAL_ERROR"}})");
  // A broken reply must still settle the page's promise, as a failure.
  auto broken = nlohmann::json::parse(reply_message("t", 3, {true, "{oops"}));
  EXPECT_EQ(broken["ok"], false);
  EXPECT_TRUE(broken["error"].is_string());
}

// The record as the bridge posts it: the call nested as JSON text.
std::string record(const nlohmann::json& token, const nlohmann::json& id,
                   const std::string& call_text) {
  // The call is JSON text inside a string member, not a nested object, so it is parsed in a second
  // step.
  return nlohmann::json{{"token", token}, {"id", id}, {"call", call_text}}.dump();
}

TEST(ParsePageCall, ReadsTheBridgeRecord) {
  auto call = parse_page_call(
      record("ab", 7, R"({"command":"pi_start","args":{"channel":{"__zuvoChannel":2}}})"));
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call->token, "ab");
  EXPECT_EQ(call->id, 7u);
  EXPECT_EQ(call->command, "pi_start");
  // channel_id reads the {"__zuvoChannel":2} marker the bridge puts where a channel is passed.
  EXPECT_EQ(channel_id(call->arguments["channel"]), 2u);
}

TEST(ParsePageCall, TellsUnanswerableFromBadArguments) {
  // What the page's JSON.stringify writes for a string holding a lone surrogate.
  const std::string lone_surrogate = R"({"command":"project_list","args":{"s":"\ud800"}})";
  // 200 nested arrays inside the arguments, which must be refused as too deep.
  std::string too_deep = R"({"command":"project_list","args":{"a":)";
  for (int i = 0; i < 200; ++i) too_deep += '[';
  for (int i = 0; i < 200; ++i) too_deep += ']';
  too_deep += "}}";
  struct Case {
    const char* name;
    std::string text;
    PageCallError error;
  };
  // Malformed means the record's token or id could not be read; BadArguments keeps the token and
  // id, so the page can still get an answer for that call.
  const Case cases[] = {
      {"not JSON", "{", PageCallError::Malformed},
      {"not an object", "[]", PageCallError::Malformed},
      {"no token", R"({"id":1,"call":"{}"})", PageCallError::Malformed},
      {"negative id", record("t", -1, "{}"), PageCallError::Malformed},
      {"call missing", R"({"token":"t","id":1})", PageCallError::BadArguments},
      {"call not text", R"({"token":"t","id":1,"call":{"command":"x","args":{}}})",
       PageCallError::BadArguments},
      {"call not JSON", record("t", 1, "{"), PageCallError::BadArguments},
      {"args not an object", record("t", 1, R"({"command":"x","args":[]})"),
       PageCallError::BadArguments},
      {"command not text", record("t", 1, R"({"command":5,"args":{}})"),
       PageCallError::BadArguments},
      {"lone surrogate in the arguments", record("t", 1, lone_surrogate),
       PageCallError::BadArguments},
      {"arguments nested too deep", record("t", 1, too_deep), PageCallError::BadArguments},
  };
  for (const Case& c : cases) {
    auto call = parse_page_call(c.text);
    ASSERT_FALSE(call.ok()) << c.name;
    EXPECT_EQ(call.error().error, c.error) << c.name;
    if (c.error == PageCallError::BadArguments) {
      EXPECT_EQ(call.error().token, "t") << c.name;
      EXPECT_EQ(call.error().id, 1u) << c.name;
    }
  }
}

// Only an object whose single member is __zuvoChannel with a non-negative integer is a channel; a
// string, a negative number, an extra member, a bare number or null give nothing.
TEST(ChannelId, AcceptsOnlyTheBridgeChannelForm) {
  EXPECT_EQ(channel_id(nlohmann::json::parse(R"({"__zuvoChannel":5})")), 5u);
  EXPECT_FALSE(channel_id(nlohmann::json::parse(R"({"__zuvoChannel":"5"})")));
  EXPECT_FALSE(channel_id(nlohmann::json::parse(R"({"__zuvoChannel":-5})")));
  EXPECT_FALSE(channel_id(nlohmann::json::parse(R"({"__zuvoChannel":5,"x":1})")));
  EXPECT_FALSE(channel_id(nlohmann::json::parse("5")));
  EXPECT_FALSE(channel_id(nlohmann::json()));
}

TEST(ParsePageAcknowledgement, ReadsOnlyTheBridgeAcknowledgement) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> count;
  };
  // Only an object whose single member is a positive integer count counts; zero, negative,
  // fractional and text counts are refused, as are extra members, call records and text that is
  // not JSON.
  const Case cases[] = {
      {"one", R"({"acknowledged":1})", 1},
      {"a turn's worth", R"({"acknowledged":64})", 64},
      {"zero", R"({"acknowledged":0})", std::nullopt},
      {"negative", R"({"acknowledged":-1})", std::nullopt},
      {"fraction", R"({"acknowledged":1.5})", std::nullopt},
      {"text", R"({"acknowledged":"1"})", std::nullopt},
      {"another member too", R"({"acknowledged":1,"id":2})", std::nullopt},
      {"a call record", record("t", 1, R"({"command":"x","args":{}})"), std::nullopt},
      {"not JSON", "{", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_page_acknowledgement(c.text), c.count) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_shell
