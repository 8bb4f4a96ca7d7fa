// The standard-output reader over byte scripts written into a pipe: no process involved.

#include "zuvo/pi_adapter/stdout_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::pi_adapter {
namespace {

using testing::run_on_runtime;

// One item in a compact form a table can hold.
std::string brief(const ReaderItem& item) {
  // unterminated is the byte count of a last line that had no line feed, e.g. 4 for the partial
  // line in the table.
  if (const auto* eof = std::get_if<ReaderItem::Eof>(&item.value)) {
    return "eof " + std::to_string(eof->unterminated);
  }
  if (const auto* failed = std::get_if<ReaderItem::Failed>(&item.value)) {
    return "failed " + failed->diagnostic;
  }
  // An item that is neither Eof nor Failed is taken to be Output.
  const PiOutput& out = std::get<ReaderItem::Output>(item.value).output;
  if (const auto* r = out.get_if<PiOutput::Response>()) {
    return "response " + r->envelope.id.value_or("-");
  }
  if (const auto* e = out.get_if<PiOutput::Event>()) return "event " + e->envelope.type;
  if (const auto* u = out.get_if<PiOutput::UnknownEvent>()) return "unknown " + u->envelope.type;
  if (const auto* q = out.get_if<PiOutput::ExtensionUiRequest>()) {
    return "ui " + q->projection.request().id;
  }
  // Any output kind not matched above is taken as a ProtocolError; terminal ones print with the
  // "terminal" prefix.
  const auto& error = *out.get_if<PiOutput::ProtocolError>();
  return std::string(error.terminal ? "terminal " : "error ") + error.diagnostic;
}

struct Reading {
  std::vector<std::string> items;
  // At most one answer is expected, since try_recv is called once after reading ends.
  std::vector<ResponseOutcome> answers;  // what the waiter of "r1" received
  std::size_t registered = 0;            // interface requests booked in the registry
  // Counted by the writer thread; less than the script's size means a write failed before the
  // script was fully written.
  std::size_t written = 0;               // bytes of the script the reader let through the pipe
};

// Feeds `bytes` to a reader through a pipe (written from a thread, so scripts larger than the
// pipe work) and collects everything it queues. A request "r1" waits while it runs.
Reading read_script(const std::string& bytes, std::size_t max_frame_size = 1024) {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  runtime::UniqueFd write_end(fds[1]);
  auto reader = runtime::PipeReader::adopt(runtime::UniqueFd(fds[0]));
  EXPECT_TRUE(reader.ok());
  Reading out;
  // The thread owns the write end, so the pipe closes once it has written everything or a write
  // fails, and the reader then sees end of stream.
  std::thread writer([fd = std::move(write_end), &bytes, &done = out.written]() mutable {
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  });

  auto pending = std::make_shared<PendingRequests>();
  auto [reply, answer] = ResponseChannel::create();
  // r1 is booked before reading starts, so a response carrying that id can find its waiter.
  EXPECT_TRUE(pending->insert("r1", std::move(reply)));
  SharedInteractionRegistry registry;
  // With room for only four items, the reader has to wait for the consumer below, which drains the
  // queue concurrently.
  auto [tx, rx] = ReaderQueue::create(4);
  out.items = run_on_runtime(
      [](runtime::PipeReader pipe, std::size_t limit, std::shared_ptr<PendingRequests> p,
         SharedInteractionRegistry r, ReaderQueue::Sender items,
         ReaderQueue::Receiver received) -> boost::asio::awaitable<std::vector<std::string>> {
        // The 3 is the number of bad lines in a row that ends the stream; the table shows the
        // third bad line coming out as terminal.
        auto task = runtime::spawn(read_stdout(std::move(pipe), pi_protocol::JsonlDecoder(limit), 3,
                                               p, r, std::move(items)));
        std::vector<std::string> got;
        while (auto item = co_await received.recv()) got.push_back(brief(*item));
        (void)co_await task.join();
        co_return got;
      }(std::move(reader).value(), max_frame_size, pending, registry, std::move(tx),
                                         std::move(rx)));
  // The reader has read to end of stream by now, so the writer has stopped and the join returns.
  writer.join();
  if (auto got = answer.try_recv()) out.answers.push_back(std::move(*got));
  out.registered =
      run_on_runtime([](SharedInteractionRegistry r) -> boost::asio::awaitable<std::size_t> {
        auto guard = co_await r.lock();
        co_return guard->pending_count() + guard->terminal_count();
      }(registry));
  return out;
}

// kBadText is the start of the diagnostic a line like kBad produces.
const std::string kBad = "not json\n";
const std::string kBadText = "frame is not valid JSON: ";
const std::string kStart = "{\"type\":\"agent_start\"}\n";

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Each case writes one script and compares the reader's items in order. A bad line counts towards
// the limit only while the bad lines run unbroken. After a terminal item the reader queues Failed
// and keeps draining the pipe without queueing anything more.
TEST(StdoutReader, ClassifiesCountsAndStopsAsTheTableSays) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;  // a text ending in '*' matches by prefix
  };
  const Case cases[] = {
      {"nothing written", "", {"eof 0"}},
      {"events known and unknown",
       kStart + "{\"type\":\"brand_new\",\"x\":1}\n",
       {"event agent_start", "unknown brand_new", "eof 0"}},
      {"a good line resets the count of bad ones",
       kBad + kBad + kStart + kBad + kBad,
       {"error " + kBadText + "*", "error " + kBadText + "*", "event agent_start",
        "error " + kBadText + "*", "error " + kBadText + "*", "eof 0"}},
      {"the third bad line in a row is terminal and the rest of the read is dropped",
       kBad + kBad + kBad + kStart,
       {"error " + kBadText + "*", "error " + kBadText + "*", "terminal " + kBadText + "*",
        "failed " + kBadText + "*"}},
      {"invalid UTF-8 is terminal at once",
       kStart + "{\"type\":\"\xff\"}\n" + kStart,
       {"event agent_start", "terminal frame is not valid UTF-8: *",
        "failed frame is not valid UTF-8: *"}},
      {"what follows a terminal line, far more than a pipe holds, is read and dropped",
       "{\"type\":\"\xff\"}\n" + repeated(kStart, 100'000) + kBad + kBad + kBad,
       {"terminal frame is not valid UTF-8: *", "failed frame is not valid UTF-8: *"}},
      // The decoder fails the whole read, so the line before goes too.
      {"a line over the limit ends the stream",
       kStart + "{\"type\":\"agent_start\",\"pad\":\"" + std::string(2000, 'a') + "\"}\n" +
           repeated(kStart, 100'000),
       {"terminal frame exceeds the configured 1024-byte limit*",
        "failed frame exceeds the configured 1024-byte limit*"}},
      {"a partial last line is counted at the end",
       kStart + "{\"ty",
       {"event agent_start", "eof 4"}},
      {"responses are forwarded with and without an id",
       "{\"type\":\"response\",\"id\":\"r1\",\"command\":\"get_state\",\"success\":true}\n"
       "{\"type\":\"response\",\"id\":\"r1\",\"command\":\"get_state\",\"success\":false}\n"
       "{\"type\":\"response\",\"command\":\"abort\",\"success\":true}\n",
       {"response r1", "response r1", "response -", "eof 0"}},
      {"interface requests are booked",
       "{\"type\":\"extension_ui_request\",\"id\":\"u1\",\"method\":\"notify\",\"message\":\"hi\"}"
       "\n",
       {"ui u1", "eof 0"}},
  };
  for (const auto& c : cases) {
    const Reading got = read_script(c.bytes);
    // Read to the end whatever came: a closed pipe would end a Pi that writes on.
    EXPECT_EQ(got.written, c.bytes.size()) << c.name;
    ASSERT_EQ(got.items.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const std::string& want = c.expected[i];
      // Diagnostics end in decoder detail, so these cases compare only the text before the '*'.
      if (want.back() == '*') {
        EXPECT_EQ(got.items[i].substr(0, want.size() - 1), want.substr(0, want.size() - 1))
            << c.name << " item " << i << ": " << got.items[i];
      } else {
        EXPECT_EQ(got.items[i], want) << c.name << " item " << i;
      }
    }
  }
}

// Both duplicates are queued as items, but only the first one resolves the waiter; the second
// finds no booking left.
TEST(StdoutReader, OnlyTheFirstResponseOfAnIdReachesItsWaiter) {
  const Reading got = read_script(
      "{\"type\":\"response\",\"id\":\"r1\",\"command\":\"get_state\",\"success\":true}\n"
      "{\"type\":\"response\",\"id\":\"r1\",\"command\":\"get_state\",\"success\":false}\n");
  ASSERT_EQ(got.answers.size(), 1u);
  ASSERT_TRUE(got.answers[0].ok());
  EXPECT_TRUE(got.answers[0]->success);  // the first one, not the duplicate
  EXPECT_EQ(got.items, (std::vector<std::string>{"response r1", "response r1", "eof 0"}));
}

TEST(StdoutReader, AWaiterIsAnsweredOnlyOnceTheLinesAheadOfItsResponseAreQueued) {
  // Two events and the response arrive in one read; the queue has room for one item and nobody
  // takes from it, so the reader has to wait with the second event.
  const std::string script =
      kStart + kStart +
      "{\"type\":\"response\",\"id\":\"r1\",\"command\":\"abort\",\"success\":true}\n";
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  runtime::UniqueFd write_end(fds[1]);
  auto pipe = runtime::PipeReader::adopt(runtime::UniqueFd(fds[0]));
  ASSERT_TRUE(pipe.ok());
  // One write below the pipe's atomic size: the reader gets every line in one chunk.
  ASSERT_EQ(::write(write_end.get(), script.data(), script.size()),
            static_cast<ssize_t>(script.size()));
  auto pending = std::make_shared<PendingRequests>();
  auto [reply, answer] = ResponseChannel::create();
  ASSERT_TRUE(pending->insert("r1", std::move(reply)));
  // The queue holds one item and nothing takes from it: the first event fills it, and the second
  // blocks the reader.
  auto [tx, rx] = ReaderQueue::create(1);
  auto task = runtime::spawn(read_stdout(std::move(pipe).value(), pi_protocol::JsonlDecoder(1024),
                                         3, pending, SharedInteractionRegistry{}, std::move(tx)));
  while (rx.waiting_senders() < 1) std::this_thread::yield();
  EXPECT_FALSE(answer.try_recv()) << "answered while a line ahead of the response waits";

  { auto done = std::move(write_end); }
  std::vector<std::string> got;
  for (;;) {
    // Each receive is driven on its own run; taking items frees the reader to go on.
    auto item = run_on_runtime(rx.recv());
    if (!item) break;
    got.push_back(brief(*item));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"event agent_start", "event agent_start", "response r1",
                                           "eof 0"}));
  // The answer appears only after the response line has been handled, behind the two events.
  EXPECT_TRUE(answer.try_recv());
  // The task is never joined, so it is cancelled here.
  task.cancel();
}

// Two interface requests should give two booked entries, and since neither is a response, r1 stays
// unanswered.
TEST(StdoutReader, BooksInterfaceRequestsInTheRegistry) {
  const Reading got = read_script(
      "{\"type\":\"extension_ui_request\",\"id\":\"u1\",\"method\":\"confirm\",\"title\":\"t\"}\n"
      "{\"type\":\"extension_ui_request\",\"id\":\"u2\",\"method\":\"notify\",\"message\":\"m\"}"
      "\n");
  EXPECT_EQ(got.registered, 2u);
  EXPECT_TRUE(got.answers.empty());  // nothing answered r1
}

}  // namespace
}  // namespace zuvo::pi_adapter
