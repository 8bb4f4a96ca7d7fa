#pragma once
// The static configuration the host hands to the desktop shell.

#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_shell/app_context.hpp"

namespace zuvo::desktop_host {

// Names the per-user application data directory.
inline constexpr std::string_view kBundleIdentifier = "app.zuvo.desktop";

// The policy of every page before the shell adds the script digests.
desktop_shell::ContentSecurityPolicy production_policy();

// The production policy with "'unsafe-inline'" added to script-src and the
// development server's WebSocket origin added to connect-src. `origin` is a
// loopback http origin (see is_loopback_origin).
desktop_shell::ContentSecurityPolicy development_policy(std::string_view origin);

// The development settings for a server at `origin`.
desktop_shell::DevelopmentSettings development_settings(std::string_view origin);

// Window "main", the policy, the allow-list of the twenty commands, the
// embedded front-end files and the window icon. Fails, with a sentence for the
// start-up report, when the version text is not a semantic version.
core::Result<desktop_shell::AppContext, std::string> application_context();

}  // namespace zuvo::desktop_host
