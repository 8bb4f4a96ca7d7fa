/*
 * Pins the host snapshot JSON in two ways. It checks the exact text written for a default
 * HostSnapshot. It also checks how the Pi runtime's lifecycle state shows up as piStatus through
 * the app_bootstrap and diagnostics_probe commands, which must answer identical text.
 */
#include "zuvo/desktop_host/host_snapshot.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/command_harness.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"

namespace zuvo::desktop_host {
namespace {

using pi::LifecycleCoordinator;
using pi::PiRuntime;
using testing::CommandHarness;

// Builds the expected snapshot text, in which only piStatus varies. For example, "connected" ends
// the text with "piStatus":"connected","cloudStatus":"notConnected"}.
std::string expected_snapshot(std::string_view pi_status) {
#if defined(__APPLE__) && defined(__aarch64__)
  // The platform object is chosen at compile time. Any target other than Apple on aarch64 expects
  // the Linux x86_64 object.
  const std::string platform = R"({"os":"macos","arch":"aarch64","family":"unix"})";
#else
  const std::string platform = R"({"os":"linux","arch":"x86_64","family":"unix"})";
#endif
  return R"({"schemaVersion":1,"zuvoVersion":"0.1.0","platform":)" + platform +
         R"(,"runtimeStatus":"ready","piStatus":")" + std::string(pi_status) +
         R"(","cloudStatus":"notConnected"})";
}

TEST(HostSnapshotTest, WritesTheGoldenTextOfTheBuildTarget) {
  // A default-constructed snapshot reports Pi as notConnected.
  auto text = write_json(HostSnapshot{});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, expected_snapshot("notConnected"));
}

TEST(HostSnapshotTest, PiStatusFollowsTheLifecycleInBothCommands) {
  struct Case {
    const char* name;
    // None: the runtime as start-up registers it.
    std::optional<LifecycleCoordinator> lifecycle;
    std::string_view pi_status;
  };
  // Only running and stopping count as connected; starting is still notConnected.
  const Case cases[] = {
      {"as registered at start-up", std::nullopt, "notConnected"},
      {"idle", LifecycleCoordinator::idle(), "notConnected"},
      {"starting", LifecycleCoordinator::starting(1), "notConnected"},
      {"running", LifecycleCoordinator::running(2), "connected"},
      {"stopping", LifecycleCoordinator::stopping(3), "connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    // Without a lifecycle the runtime is default-constructed, the way start-up registers it.
    harness.manage(c.lifecycle ? std::make_shared<PiRuntime>(*c.lifecycle)
                               : std::make_shared<PiRuntime>());
    // Both commands are sent before either reply is awaited, and both run against the same managed
    // runtime.
    auto bootstrap = harness.send("app_bootstrap");
    auto probe = harness.send("diagnostics_probe");
    auto bootstrap_reply = bootstrap.get();
    auto probe_reply = probe.get();
    EXPECT_TRUE(bootstrap_reply.ok);
    EXPECT_EQ(bootstrap_reply.json, expected_snapshot(c.pi_status));
    EXPECT_EQ(probe_reply.json, bootstrap_reply.json);
  }
}

}  // namespace
}  // namespace zuvo::desktop_host
