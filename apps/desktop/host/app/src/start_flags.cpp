/*
 * Validates the host's command line in one pass. Each argument must be the automation flag or, in
 * a development build, the dev-server flag followed by an origin that is_loopback_origin accepts.
 * Any other argument, including a repeated flag, stops parsing with an error naming it.
 */
#include "zuvo/desktop_host/app/start_flags.hpp"

#include <charconv>

namespace zuvo::desktop_host {

bool is_loopback_origin(std::string_view origin) {
  constexpr std::string_view kScheme = "http://";
  if (!origin.starts_with(kScheme)) return false;
  std::string_view rest = origin.substr(kScheme.size());
  std::string_view port;
  bool loopback = false;
  // Each host prefix includes the colon, so a port is required and "localhost.example:80" does not
  // match.
  for (std::string_view host : {"127.0.0.1:", "[::1]:", "localhost:"}) {
    if (rest.starts_with(host)) {
      loopback = true;
      port = rest.substr(host.size());
      break;
    }
  }
  // The port must be one to five digits with no leading zero, so "0" and "05173" are refused.
  if (!loopback || port.empty() || port.size() > 5 || port.front() == '0') return false;
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The end check refuses anything after the digits, such as "5173/". The range check refuses
  // values like 99999.
  return error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

core::Result<StartFlags, std::string> parse_start_flags(std::span<const std::string_view> args,
                                                        bool development_build) {
  StartFlags flags;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A second "--automation" fails this test and falls through to the error branch.
    if (arg == kAutomationFlag && !flags.automation) {
      flags.automation = true;
    } else if (development_build && arg == kDevelopmentServerFlag && !flags.development_server &&
               i + 1 < args.size()) {
      std::string_view origin = args[++i];
      if (!is_loopback_origin(origin)) {
        return core::err(
            "开发服务器地址必须是本机回环地址上的 http 源（例如 http://127.0.0.1:5173）：" +
            std::string(origin));
      }
      flags.development_server = std::string(origin);
    } else {
      return core::err("无法识别的命令行参数：" + std::string(arg));
    }
  }
  return flags;
}

}  // namespace zuvo::desktop_host
