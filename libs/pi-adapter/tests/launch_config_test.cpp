/*
 * Tests config validation and the Pi startup argument list. validate_config checks event_capacity,
 * max_frame_size and malformed_frame_limit in that order and reports only the first zero among
 * them; these tests show it accepts a bad path, a zero stderr_limit and a zero grace. startup_argv
 * emits flags in one fixed order and copies values verbatim.
 */
#include "zuvo/pi_adapter/launch_config.hpp"

#include <gtest/gtest.h>

namespace zuvo::pi_adapter {
namespace {

// Reduces a result to one comparable string: "<accepted>" on success, the InvalidConfig message,
// or else describe() so an unexpected error kind still shows in the failure.
std::string invalid_config_text(const core::Result<void, AdapterError>& result) {
  if (result.ok()) return "<accepted>";
  const auto* invalid = result.error().get_if<AdapterError::InvalidConfig>();
  return invalid ? invalid->message : describe(result.error());
}

TEST(ValidateConfig, AcceptsTheHostValues) { EXPECT_TRUE(validate_config(PiLaunchConfig{}).ok()); }

TEST(ValidateConfig, FirstFailingCheckWins) {
  struct Case {
    const char* name;
    std::size_t event_capacity, max_frame_size, malformed_frame_limit;
    const char* expected;
  };
  // In "capacity and frame size", event_capacity and max_frame_size are 0 and the limit is 3, so
  // the capacity message wins because capacity is checked first.
  const Case cases[] = {
      {"all zero", 0, 0, 0, "event_capacity must be greater than zero"},
      {"capacity and frame size", 0, 0, 3, "event_capacity must be greater than zero"},
      {"frame size and limit", 256, 0, 0, "max_frame_size must be greater than zero"},
      {"limit only", 256, 16, 0, "malformed_frame_limit must be greater than zero"},
  };
  for (const auto& c : cases) {
    PiLaunchConfig config;
    config.event_capacity = c.event_capacity;
    config.max_frame_size = c.max_frame_size;
    config.malformed_frame_limit = c.malformed_frame_limit;
    EXPECT_EQ(invalid_config_text(validate_config(config)), c.expected) << c.name;
  }
}

TEST(ValidateConfig, LeavesPathsAndStderrLimitUnexamined) {
  PiLaunchConfig config;
  config.executable = "/no/such/pi";
  config.workspace = "relative/dir";
  config.stderr_limit = 0;
  config.shutdown_grace = std::chrono::milliseconds(0);
  EXPECT_TRUE(validate_config(config).ok());
}

TEST(StartupArgv, BuildsOptionsInFixedOrder) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* name;
    PiStartupOptions options;
    Args expected;
  };
  // The last field chooses --no-approve when true and --approve when false. A default session mode
  // adds no session flag. An empty name still yields "--name" with "", while an absent value omits
  // its flag.
  const Case cases[] = {
      {"every option",
       {"P", "M", "N", PiSessionMode{PiSessionMode::Directory{"/s"}}, false},
       {"--provider", "P", "--model", "M", "--name", "N", "--session-dir", "/s", "--approve"}},
      {"untrusted without session files",
       {{}, {}, {}, PiSessionMode{PiSessionMode::NoSession{}}, true},
       {"--no-session", "--no-approve"}},
      {"no session choice", {{}, {}, {}, {}, false}, {"--approve"}},
      {"values passed unchanged",
       {" two words ", {}, "", PiSessionMode{PiSessionMode::Directory{"rel/../dir "}}, true},
       {"--provider", " two words ", "--name", "", "--session-dir", "rel/../dir ", "--no-approve"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startup_argv(c.options), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::pi_adapter
