// The process adapter driven by the fake pi: numbering, the ways a process ends, shutdown.

#include "zuvo/pi_adapter/pi_adapter.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>

#include <chrono>

#include "adapter_support.hpp"
#include "zuvo/core/uuid.hpp"

namespace zuvo::pi_adapter {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Ended;
using testing::FakeProcess;
using testing::get_state;
using testing::read_to_end;
using testing::run_on_runtime;
using Clock = std::chrono::steady_clock;

// Numbered from 1 without gaps, one epoch, exactly one ProcessExited and it is the last.
void expect_well_formed(const Ended& ended, const std::string& epoch, const std::string& name) {
  ASSERT_FALSE(ended.items.empty()) << name;
  for (std::size_t i = 0; i < ended.items.size(); ++i) {
    EXPECT_EQ(ended.items[i].sequence, i + 1) << name;
    EXPECT_EQ(ended.items[i].epoch, epoch) << name;
    EXPECT_EQ(ended.items[i].output.is<PiOutput::ProcessExited>(), i + 1 == ended.items.size())
        << name << " item " << i + 1;
  }
}

const ExitReason& reason_of(const Ended& ended) {
  return ended.items.back().output.get_if<PiOutput::ProcessExited>()->reason;
}

[[maybe_unused]] bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  runtime::UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd.valid()) return errno == ESRCH;
  pollfd ready{pidfd.get(), POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
}

// How a case ends its process.
enum class Ending {
  ByItself,  // a command sent makes the fake end
  Shutdown,  // a command is sent and seen, then shutdown
};

TEST(PiAdapter, EndsEachWayWithOneLastItemAndFailsTheWaitingRequest) {
  const json ready = {{"line", {{"type", "agent_start"}}}};
  struct Case {
    const char* name;
    json rpc;
    Ending ending;
    ExitReason reason;
    RequestError request;          // what the request that waited receives
    bool protocol_prefix = false;  // compare the diagnostics by prefix only
  };
  const std::string partial = "stdout ended with 3 unterminated frame bytes";
  const std::string alive = "Pi stdout closed while process remained alive";
  const std::string utf8 = "frame is not valid UTF-8: ";
  const Case cases[] = {
      {"exits 0 by itself",
       {{"commands", {{"*", {{{"exit", 0}}}}}}},
       Ending::ByItself,
       ExitReason::Exited{0, true},
       RequestError::Exited{0}},
      {"exits 3",
       {{"commands", {{"*", {{{"exit", 3}}}}}}},
       Ending::ByItself,
       ExitReason::Exited{3, false},
       RequestError::Exited{3}},
      {"killed by a signal",
       {{"commands", {{"*", {{{"signal", 9}}}}}}},
       Ending::ByItself,
       ExitReason::Exited{std::nullopt, false},
       RequestError::Exited{std::nullopt}},
      {"ends on a partial line",
       {{"commands", {{"*", {{{"raw", "abc"}}, {{"exit", 0}}}}}}},
       Ending::ByItself,
       ExitReason::ProtocolFailed{partial},
       RequestError::Protocol{partial}},
      {"closes stdout but stays alive",
       {{"commands", {{"*", {{{"close_stdout", true}}, {{"hang", true}}}}}}},
       Ending::ByItself,
       ExitReason::ProtocolFailed{alive},
       RequestError::Protocol{alive}},
      {"invalid UTF-8 line",
       {{"commands", {{"*", {{{"raw_hex", "ff fe 0a"}}, {{"hang", true}}}}}}},
       Ending::ByItself,
       ExitReason::ProtocolFailed{utf8},
       RequestError::Protocol{utf8},
       true},
      {"shutdown then exit 0",
       {{"commands", {{"*", json::array()}}}},
       Ending::Shutdown,
       ExitReason::Shutdown{0},
       RequestError::Exited{0}},
      {"shutdown while Pi ignores the end of input",
       {{"commands", {{"*", json::array()}}}, {"ignore_eof", true}},
       Ending::Shutdown,
       ExitReason::Shutdown{std::nullopt},
       RequestError::Exited{std::nullopt}},
  };
  for (const auto& c : cases) {
    json rpc = c.rpc;
    rpc["on_start"] = json::array({ready});
    FakeProcess process(json{{"rpc", rpc}});
    auto adapter = process.start();
    ASSERT_TRUE(core::is_uuid_v7_text(adapter->epoch())) << c.name;
    auto sending = runtime::spawn(adapter->client().send(get_state()));
    if (c.ending == Ending::Shutdown) (void)process.await_log("received");
    const auto start = Clock::now();
    const Ended ended = run_on_runtime(read_to_end(adapter, c.ending == Ending::Shutdown));
    const auto took = Clock::now() - start;
    expect_well_formed(ended, adapter->epoch(), c.name);
    EXPECT_TRUE(ended.items.front().output.is<PiOutput::Event>()) << c.name;

    const ExitReason& reason = reason_of(ended);
    auto response = run_on_runtime(sending.join());
    ASSERT_TRUE(response) << c.name;
    ASSERT_FALSE(*response) << c.name;
    const auto* failed = response->error().get_if<AdapterError::Request>();
    ASSERT_NE(failed, nullptr) << c.name << ": " << describe(response->error());
    if (c.protocol_prefix) {
      const auto& want = c.reason.get_if<ExitReason::ProtocolFailed>()->diagnostic;
      ASSERT_TRUE(reason.is<ExitReason::ProtocolFailed>()) << c.name << ": " << describe(reason);
      const auto& got = reason.get_if<ExitReason::ProtocolFailed>()->diagnostic;
      EXPECT_EQ(got.substr(0, want.size()), want) << c.name;
      EXPECT_EQ(failed->error, RequestError::Protocol{got}) << c.name;
      // The line itself was forwarded first, as a terminal protocol error.
      const auto& before = ended.items[ended.items.size() - 2].output;
      ASSERT_TRUE(before.is<PiOutput::ProtocolError>()) << c.name;
      EXPECT_TRUE(before.get_if<PiOutput::ProtocolError>()->terminal) << c.name;
    } else {
      EXPECT_EQ(reason, c.reason) << c.name << ": " << describe(reason);
      EXPECT_EQ(failed->error, c.request) << c.name << ": " << describe(failed->error);
    }
    if (c.ending == Ending::Shutdown) {
      ASSERT_TRUE(ended.shutdown.has_value()) << c.name;
      EXPECT_TRUE(ended.shutdown->ok()) << c.name;
      if (!reason.get_if<ExitReason::Shutdown>()->code) {
        EXPECT_GE(took, 2s) << c.name << ": killed before the deadline";
      }
      EXPECT_LT(took, 6s) << c.name;
    }
    // Once ended, nothing more is sent.
    auto late = run_on_runtime(adapter->client().send(get_state()));
    ASSERT_FALSE(late) << c.name;
    EXPECT_TRUE(late.error().is<AdapterError::Closed>()) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::pi_adapter
