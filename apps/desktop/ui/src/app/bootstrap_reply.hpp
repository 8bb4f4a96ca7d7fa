#pragma once

#include <string>
#include <string_view>

namespace zuvo::desktop_ui::app {

// Shown when the page cannot read what the snippet handed back.
inline constexpr std::string_view k_unreadable_reply_message =
    "无法连接桌面 Host，请重新打开青禾。";

// What the minimal page shows for one reply envelope of app_bootstrap: the
// host's result as compact JSON text, or a failure message for the alert.
struct BootstrapView {
  bool failed = false;
  std::string text;

  bool operator==(const BootstrapView&) const = default;
};

BootstrapView bootstrap_view(std::string_view envelope);

}  // namespace zuvo::desktop_ui::app
