/*
 * Table-driven test of parse_start_flags. Each case gives the arguments, whether the build is a
 * development build, and whether parsing must succeed. For successes it also gives the expected
 * automation flag and development server. Refused cases include a repeated or unknown flag, and
 * --dev-server in a shipped build. A development server is also refused without an origin, on a
 * non-loopback host, over https, or with a missing, zero or out-of-range port, a path or user
 * information.
 */
#include "zuvo/desktop_host/app/start_flags.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::desktop_host {
namespace {

// automation and server default to false and nullopt, so refusing cases can leave them out.
struct Case {
  const char* name;
  std::vector<std::string_view> args;
  bool development_build;
  bool ok;
  bool automation = false;
  std::optional<std::string> server = std::nullopt;
};

TEST(StartFlags, ReadsTheCommandLine) {
  const Case cases[] = {
      {"no arguments", {}, false, true},
      {"automation", {"--automation"}, false, true, true},
      {"automation twice", {"--automation", "--automation"}, false, false},
      {"unknown flag", {"--automaton"}, false, false},
      {"shipped build refuses a development server",
       {"--dev-server", "http://127.0.0.1:5173"},
       false,
       false},
      {"development server",
       {"--dev-server", "http://127.0.0.1:5173"},
       true,
       true,
       false,
       "http://127.0.0.1:5173"},
      {"development server with automation",
       {"--automation", "--dev-server", "http://[::1]:8080"},
       true,
       true,
       true,
       "http://[::1]:8080"},
      {"development server without its origin", {"--dev-server"}, true, false},
      {"development server off the loopback",
       {"--dev-server", "http://192.168.1.5:5173"},
       true,
       false},
      {"host name that only starts like localhost",
       {"--dev-server", "http://localhost.example:5173"},
       true,
       false},
      {"https is not what the server speaks",
       {"--dev-server", "https://127.0.0.1:5173"},
       true,
       false},
      {"no port", {"--dev-server", "http://127.0.0.1"}, true, false},
      {"port zero", {"--dev-server", "http://127.0.0.1:0"}, true, false},
      {"port beyond range", {"--dev-server", "http://127.0.0.1:65536"}, true, false},
      {"a path after the port", {"--dev-server", "http://127.0.0.1:5173/x"}, true, false},
      {"user information", {"--dev-server", "http://a@127.0.0.1:5173"}, true, false},
  };
  for (const Case& c : cases) {
    auto flags = parse_start_flags(c.args, c.development_build);
    // ASSERT inside the loop ends the whole test at the first case whose outcome differs.
    ASSERT_EQ(flags.ok(), c.ok) << c.name;
    if (!c.ok) {
      // Refused cases only need a non-empty error; the text itself is not compared.
      EXPECT_FALSE(flags.error().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(flags->automation, c.automation) << c.name;
    // nullopt means the case expects no development server.
    EXPECT_EQ(flags->development_server, c.server) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::desktop_host
