#pragma once
// The host's command line.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"

namespace zuvo::desktop_host {

inline constexpr std::string_view kAutomationFlag = "--automation";
inline constexpr std::string_view kDevelopmentServerFlag = "--dev-server";

struct StartFlags {
  // Started by a WebDriver server (WebKitWebDriver) to be driven by it.
  bool automation = false;
  // The loopback origin of a local development server ("http://127.0.0.1:5173"),
  // only ever set in a development build.
  std::optional<std::string> development_server;
};

// Reads the arguments after the program name. A shipped build knows only
// "--automation"; a development build also takes "--dev-server ORIGIN", whose
// origin must be plain http on the loopback interface with a port and nothing
// after it. Anything else is refused with a sentence for the start-up report.
core::Result<StartFlags, std::string> parse_start_flags(std::span<const std::string_view> args,
                                                        bool development_build);

// Checks a development server origin as described above.
bool is_loopback_origin(std::string_view origin);

}  // namespace zuvo::desktop_host
