// Pi's output reaches the page at the page's pace: the pump sends only while
// the page's channel has room in its window, and takes no further item while
// it has none, so the adapter's bounded queues hold Pi back.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/pi_fixtures.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"

namespace zuvo::desktop_host::pi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::eventually;
using testing::FakePi;
using testing::TempFolder;

// A page channel with the shell's flow control: at most kWindow messages are
// in flight until the test acknowledges them, as the page does once it has
// handled them.
class WindowedChannel final : public ChannelSink {
 public:
  static constexpr std::size_t kWindow = 64;

  bool send(std::string json_text) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    messages_.push_back(std::move(json_text));
    ++in_flight_;
    most_in_flight_ = std::max(most_in_flight_, in_flight_);
    changed_.notify_all();
    return true;
  }

  bool ready() const override {
    std::lock_guard lock(mutex_);
    return closed_ || in_flight_ < kWindow;
  }

  void when_ready(std::function<void()> wake) override {
    {
      std::lock_guard lock(mutex_);
      if (!closed_ && in_flight_ >= kWindow) {
        waiters_.push_back(std::move(wake));
        return;
      }
    }
    wake();
  }

  // The page has handled every message it was sent.
  void acknowledge_all() {
    std::vector<std::function<void()>> waiters;
    {
      std::lock_guard lock(mutex_);
      in_flight_ = 0;
      waiters.swap(waiters_);
    }
    for (auto& wake : waiters) wake();
  }

  // The page is gone.
  void close() {
    std::vector<std::function<void()>> waiters;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      waiters.swap(waiters_);
      changed_.notify_all();
    }
    for (auto& wake : waiters) wake();
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  std::size_t most_in_flight() const {
    std::lock_guard lock(mutex_);
    return most_in_flight_;
  }

  // Waits until at least `count` messages have come, or the page is gone, or
  // the timeout.
  bool wait_for(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testing::kReplyTimeout,
                             [&] { return messages_.size() >= count || closed_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> messages_;
  std::vector<std::function<void()>> waiters_;
  std::size_t in_flight_ = 0;
  std::size_t most_in_flight_ = 0;
  bool closed_ = false;
};

// The runtime and the harness, with the fake pi acting out `scenario`.
class FlowSession {
 public:
  explicit FlowSession(const json& scenario)
      : fake_(scenario), workspace_(fs::canonical(folder_.path())) {
    runtime_ = harness_.manage(std::make_shared<PiRuntime>());
  }

  bool start(std::shared_ptr<ChannelSink> channel) {
    const json request = {{"executable", fake_.executable().string()},
                          {"workspace", workspace_.string()},
                          {"projectTrusted", true},
                          {"session", {{"mode", "noSave"}}}};
    auto reply = harness_
                     .send("pi_start", {{"request", request},
                                        {"channel", harness_.channel_argument(std::move(channel))}})
                     .get();
    EXPECT_TRUE(reply.ok) << reply.json;
    return reply.ok;
  }

  CommandHarness& harness() { return harness_; }
  const FakePi& fake() const { return fake_; }

  // The pid of the Pi the fake logged as started in RPC mode, or -1.
  pid_t pi_pid() const {
    for (const auto& record : fake_.log()) {
      if (record.contains("argv") && record.contains("pid")) return record.at("pid").get<pid_t>();
    }
    return -1;
  }

  bool logged(const json& record) const {
    const auto log = fake_.log();
    return std::find(log.begin(), log.end(), record) != log.end();
  }

 private:
  FakePi fake_;
  TempFolder folder_;
  fs::path workspace_;
  CommandHarness harness_;
  std::shared_ptr<PiRuntime> runtime_;
};

// True while `pid` waits in a write to its standard output: Pi held back.
bool blocked_writing_stdout(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  std::string fd;
  in >> number >> fd;
  return number == "1" && fd == "0x1";
}

std::size_t resident_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// A million small events: as messages to the page about 100 MiB, far more
// than the host may hold for a page that does not keep up.
const json kFlood = {{"rpc",
                      {{"on_start",
                        {{{"numbered", {{"count", 1000000}, {"type", "tick"}}}},
                         {{"log", {{"flood", "written"}}}}}}}}};

TEST(PiFlowControl, APageThatNeverAcknowledgesHoldsPiBackWithoutMemoryGrowth) {
  FlowSession session(kFlood);
  auto channel = std::make_shared<WindowedChannel>();
  const std::size_t before = resident_kib();
  ASSERT_TRUE(session.start(channel));
  // The fake logs its start as soon as it runs, which may be after the start's answer.
  ASSERT_TRUE(eventually([&] { return session.pi_pid() > 0; }));
  const pid_t pi = session.pi_pid();
  // Pi waits to write once the window is full and every queue behind it too.
  ASSERT_TRUE(eventually([&] {
    return channel->messages().size() >= WindowedChannel::kWindow && blocked_writing_stdout(pi);
  })) << "Pi was never held back";
  EXPECT_EQ(channel->messages().size(), WindowedChannel::kWindow);
  EXPECT_EQ(channel->most_in_flight(), WindowedChannel::kWindow);
  EXPECT_FALSE(session.logged({{"flood", "written"}}));
  const std::size_t grown_mib = (resident_kib() - std::min(before, resident_kib())) / 1024;
  EXPECT_LT(grown_mib, 40u) << "the host buffers what the page has not taken";

  // A page that goes away lets the stop through: nothing then waits for room.
  channel->close();
  EXPECT_TRUE(session.harness().call("pi_stop").ok);
}

TEST(PiFlowControl, ItemsKeepTheirOrderAndTheStopIsAnsweredAfterTheLastOne) {
  constexpr int kTicks = 5000;
  const json scenario = {
      {"rpc", {{"on_start", {{{"numbered", {{"count", kTicks}, {"type", "tick"}}}}}}}}};
  FlowSession session(scenario);
  auto channel = std::make_shared<WindowedChannel>();
  ASSERT_TRUE(session.start(channel));
  // The page: handles what it was sent in runs and acknowledges each run,
  // until it goes away.
  std::thread page([&] {
    std::size_t handled = 0;
    while (channel->wait_for(handled + 1)) {
      const std::size_t now = channel->messages().size();
      if (now == handled) break;  // woken by the close
      handled = now;
      channel->acknowledge_all();
    }
  });
  const bool all_came = channel->wait_for(kTicks);
  const CommandReply reply = session.harness().send("pi_stop").get();
  const std::vector<std::string> seen_when_answered = channel->messages();
  channel->close();
  page.join();
  ASSERT_TRUE(all_came) << channel->messages().size() << " of " << kTicks << " items came";
  EXPECT_TRUE(reply.ok) << reply.json;

  EXPECT_LE(channel->most_in_flight(), WindowedChannel::kWindow);
  std::uint64_t expected = 1;
  for (const std::string& text : seen_when_answered) {
    const json message = json::parse(text);
    ASSERT_EQ(message.at("sequence"), expected++) << text;
  }
  ASSERT_FALSE(seen_when_answered.empty());
  EXPECT_EQ(json::parse(seen_when_answered.back())["output"]["type"], "process_exited")
      << "the page relies on the exit coming before the stop's answer";
}

}  // namespace
}  // namespace zuvo::desktop_host::pi
