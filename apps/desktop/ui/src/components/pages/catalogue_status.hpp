#pragma once
// The status line of the "找插件" catalogue. Made afresh each time the page is
// shown; owned by the page's script thread.

#include <string>
#include <string_view>

namespace zuvo::desktop_ui::pages {

inline constexpr std::string_view k_catalogue_status_initial = "尚未读取云端插件目录。";
inline constexpr std::string_view k_catalogue_status_desktop =
    "尚未配置云端目录；本地 Pi 功能不受影响。";

struct CatalogueStatus {
  std::string text{k_catalogue_status_initial};
  bool set = false;

  bool operator==(const CatalogueStatus&) const = default;
};

// Run when the page is shown and after every change of the application state.
// Only inside the desktop shell is there a host to say the catalogue is not
// configured; a browser preview keeps the initial line. The line is replaced
// at most once.
void apply_catalogue_rule(CatalogueStatus& status, bool desktop_bridge);

}  // namespace zuvo::desktop_ui::pages
