#pragma once
// The static configuration the host hands to the desktop shell.

#include <string_view>

#include "zuvo/desktop_shell/app_context.hpp"

namespace zuvo::desktop_host {

// Names the per-user application data directory.
inline constexpr std::string_view kBundleIdentifier = "app.zuvo.desktop";

// The policy of every page before the shell adds the script digests.
desktop_shell::ContentSecurityPolicy production_policy();

// Window "main", the policy, the allow-list of the twenty commands and the
// embedded front-end files.
desktop_shell::AppContext application_context();

}  // namespace zuvo::desktop_host
