/*
 * Tests the interaction registry, which sorts extension UI requests by exact method name into
 * pending dialogs or terminal ids (DisplayOnly, Unsupported, Expired). A dialog's deadline is its
 * timeout in milliseconds added to an injected clock, and becomes no deadline if the sum would
 * pass the clock's maximum. Expiry is swept only when the next request registers. Repeated or
 * already-terminal ids are ignored. Both the pending set and the terminal ids are capped, oldest
 * first, and the terminal cap is 1024.
 */
#include "zuvo/pi_adapter/interaction_registry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace zuvo::pi_adapter {
namespace {

using namespace std::chrono_literals;
using pi_protocol::ExtensionUiMethod;
using pi_protocol::ExtensionUiRequest;
using TimePoint = MonotonicClock::time_point;

// `extra` supplies the request's optional fields, such as timeout and options.
ExtensionUiRequest request(const std::string& id, const std::string& method,
                           nlohmann::json extra = nlohmann::json::object()) {
  return ExtensionUiRequest{"extension_ui_request", id, method, std::move(extra)};
}

class InteractionRegistryTest : public ::testing::Test {
 protected:
  // The fixture and the clock lambda share this pointer, so `advance` moves the time the registry
  // reads.
  std::shared_ptr<TimePoint> now = std::make_shared<TimePoint>(TimePoint{} + 1000h);
  InteractionRegistry registry{[now = now] { return *now; }};

  void advance(MonotonicClock::duration d) { *now += d; }
};

TEST_F(InteractionRegistryTest, OverdueDialogExpiresAtNextRegistration) {
  registry.register_request(request("c1", "confirm", {{"timeout", 1000}}));
  ASSERT_NE(registry.pending("c1"), nullptr);
  // The timeout is in milliseconds, so 1000 gives now plus 1000ms.
  EXPECT_EQ(registry.pending("c1")->deadline, *now + 1000ms);

  advance(2s);
  // Expiry is lazy: nothing moves until the next request arrives.
  EXPECT_NE(registry.pending("c1"), nullptr);
  registry.register_request(request("s2", "select"));
  // Registering s2 triggers the sweep, which moves c1 (its deadline passed 1s ago) to the terminal
  // ids as Expired.
  EXPECT_EQ(registry.pending("c1"), nullptr);
  EXPECT_EQ(registry.terminal("c1"), InteractionTerminal::Expired);
  EXPECT_NE(registry.pending("s2"), nullptr);
}

TEST_F(InteractionRegistryTest, DialogWithoutTimeoutNeverExpires) {
  registry.register_request(request("s1", "select", {{"options", {"a"}}}));
  advance(24h * 365 * 100);
  registry.register_request(request("n1", "notify"));
  ASSERT_NE(registry.pending("s1"), nullptr);
  EXPECT_EQ(registry.pending("s1")->deadline, std::nullopt);
}

TEST_F(InteractionRegistryTest, ZeroTimeoutExpiresAtNextRegistrationEvenWithoutClockMoving) {
  registry.register_request(request("i1", "input", {{"timeout", 0}}));
  ASSERT_NE(registry.pending("i1"), nullptr);
  // A zero timeout gives a deadline equal to now. The next sweep treats a deadline equal to the
  // current time as overdue.
  EXPECT_EQ(registry.pending("i1")->deadline, *now);
  registry.register_request(request("e1", "editor"));
  EXPECT_EQ(registry.terminal("i1"), InteractionTerminal::Expired);
}

TEST_F(InteractionRegistryTest, TimeoutsBeyondClockRangeMeanNoDeadline) {
  struct Case {
    const char* name;
    TimePoint start;
    std::uint64_t timeout_ms;
    std::optional<TimePoint> deadline;
  };
  const TimePoint max = TimePoint::max();
  // Adding uint64 max milliseconds cannot fit, so there is no deadline. max-1ms plus 1ms lands
  // exactly on max and is kept. Adding 2ms would pass max, and at max even 1ms does not fit.
  const Case cases[] = {
      {"largest timeout", TimePoint{} + 1000h, std::numeric_limits<std::uint64_t>::max(),
       std::nullopt},
      {"just fits", max - 1ms, 1, max - 1ms + 1ms},
      {"one past the end", max - 1ms, 2, std::nullopt},
      {"at the end of the clock", max, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    *now = c.start;
    // A fresh registry per case, built on the moved clock, lets every case reuse the id d.
    InteractionRegistry fresh{[now = now] { return *now; }};
    fresh.register_request(request("d", "confirm", {{"timeout", c.timeout_ms}}));
    ASSERT_NE(fresh.pending("d"), nullptr) << c.name;
    EXPECT_EQ(fresh.pending("d")->deadline, c.deadline) << c.name;
  }
}

TEST_F(InteractionRegistryTest, RepeatedDialogIdIsIgnored) {
  registry.register_request(request("d", "select", {{"options", {"a", "b"}}, {"timeout", 5000}}));
  const PendingInteraction first = *registry.pending("d");
  advance(1s);
  registry.register_request(request("d", "input", {{"options", {"z"}}}));
  // The second request differs in method, options and timeout, yet the entry still equals the
  // first one. The first registration wins and the count stays 1.
  EXPECT_EQ(*registry.pending("d"), first);
  EXPECT_EQ(registry.pending_count(), 1u);
}

TEST_F(InteractionRegistryTest, DialogWithTerminalIdIsIgnored) {
  registry.register_request(request("shown", "setStatus"));
  registry.register_request(request("old", "confirm", {{"timeout", 10}}));
  advance(1s);
  registry.register_request(request("shown", "confirm"));  // also expires "old"
  // old is already terminal as Expired, so registering it again leaves it out of the pending set.
  registry.register_request(request("old", "confirm"));
  EXPECT_EQ(registry.pending_count(), 0u);
  EXPECT_EQ(registry.terminal("shown"), InteractionTerminal::DisplayOnly);
  EXPECT_EQ(registry.terminal("old"), InteractionTerminal::Expired);
}

TEST_F(InteractionRegistryTest, ClassifiesByMethod) {
  struct Case {
    const char* method;
    bool pending;
    std::optional<InteractionTerminal> terminal;
  };
  const Case cases[] = {
      {"select", true, std::nullopt},
      {"confirm", true, std::nullopt},
      {"input", true, std::nullopt},
      {"editor", true, std::nullopt},
      {"notify", false, InteractionTerminal::DisplayOnly},
      {"setStatus", false, InteractionTerminal::DisplayOnly},
      {"setWidget", false, InteractionTerminal::DisplayOnly},
      {"setTitle", false, InteractionTerminal::DisplayOnly},
      {"set_editor_text", false, InteractionTerminal::DisplayOnly},
      {"setEditorText", false, InteractionTerminal::Unsupported},
      {"Select", false, InteractionTerminal::Unsupported},
  };
  for (const auto& c : cases) {
    const std::string id = std::string("id-") + c.method;
    registry.register_request(request(id, c.method));
    EXPECT_EQ(registry.pending(id) != nullptr, c.pending) << c.method;
    EXPECT_EQ(registry.terminal(id), c.terminal) << c.method;
  }
}

TEST_F(InteractionRegistryTest, KeepsOptionsOnlyWhenAllAreText) {
  registry.register_request(request("in", "input", {{"options", {"x", "y"}}}));
  registry.register_request(request("sel", "select", {{"options", {"a", 1}}}));
  EXPECT_EQ(registry.pending("in")->options, (std::vector<std::string>{"x", "y"}));
  // A single non-text entry drops the whole options list to nullopt, rather than keeping the text
  // items.
  EXPECT_EQ(registry.pending("sel")->options, std::nullopt);
}

// A display request for an id that is still pending finishes the id while the
// dialog waits on; its later expiry changes the kind but does not count the id twice.
TEST_F(InteractionRegistryTest, NotifyOnPendingIdThenExpiryKeepsOnePlace) {
  registry.register_request(request("x", "confirm", {{"timeout", 100}}));
  registry.register_request(request("x", "notify"));
  EXPECT_NE(registry.pending("x"), nullptr);
  EXPECT_EQ(registry.terminal("x"), InteractionTerminal::DisplayOnly);

  advance(1s);
  for (int i = 0; i < 1023; ++i)
    registry.register_request(request("n" + std::to_string(i), "notify"));
  EXPECT_EQ(registry.pending("x"), nullptr);
  EXPECT_EQ(registry.terminal("x"), InteractionTerminal::Expired);
  // x holds one place among the terminal ids. After 1023 more ids the count is 1024, and its
  // expiry only changed its kind.
  EXPECT_EQ(registry.terminal_count(), 1024u);

  registry.register_request(request("last", "notify"));
  // One more id goes past the 1024 cap and evicts the oldest place, which is x. Its place dates
  // from the notify, not from the later expiry.
  EXPECT_EQ(registry.terminal("x"), std::nullopt);
  EXPECT_EQ(registry.terminal("n0"), InteractionTerminal::DisplayOnly);
  EXPECT_EQ(registry.terminal_count(), 1024u);
}

TEST_F(InteractionRegistryTest, OldestTerminalIdIsForgottenAfter1025) {
  for (int i = 0; i < 1025; ++i)
    registry.register_request(request("t" + std::to_string(i), "notify"));
  EXPECT_EQ(registry.terminal("t0"), std::nullopt);
  EXPECT_EQ(registry.terminal("t1"), InteractionTerminal::DisplayOnly);
  EXPECT_EQ(registry.terminal_count(), InteractionRegistry::kTerminalCapacity);

  // A forgotten terminal id no longer blocks registration, so t0 can become pending again.
  registry.register_request(request("t0", "confirm"));
  EXPECT_NE(registry.pending("t0"), nullptr);
}

TEST_F(InteractionRegistryTest, PendingDialogsAreCappedOldestFirst) {
  for (std::size_t i = 0; i < InteractionRegistry::kPendingCapacity; ++i) {
    registry.register_request(request("d" + std::to_string(i), "select"));
  }
  EXPECT_EQ(registry.pending_count(), InteractionRegistry::kPendingCapacity);

  registry.register_request(request("newest", "editor"));
  EXPECT_EQ(registry.pending_count(), InteractionRegistry::kPendingCapacity);
  EXPECT_EQ(registry.pending("d0"), nullptr);
  // At the pending cap, a new dialog pushes out the oldest pending one. d0 is recorded as Expired
  // rather than simply dropped.
  EXPECT_EQ(registry.terminal("d0"), InteractionTerminal::Expired);
  EXPECT_NE(registry.pending("d1"), nullptr);
  EXPECT_NE(registry.pending("newest"), nullptr);
}

}  // namespace
}  // namespace zuvo::pi_adapter
