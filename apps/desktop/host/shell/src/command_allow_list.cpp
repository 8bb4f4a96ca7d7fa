#include "zuvo/desktop_shell/command_allow_list.hpp"

#include <algorithm>
#include <utility>

namespace zuvo::desktop_shell {

bool is_app_page(std::string_view uri) {
  // A prefix test on the whole base address, slash included, so that
  // "zuvo://localhost.example/" or "zuvo://localhost:8080/" do not pass.
  return uri.starts_with(kAppBaseUri);
}

CommandAllowList::CommandAllowList(std::string window_label, std::vector<std::string> commands)
    : window_label_(std::move(window_label)), commands_(std::move(commands)) {}

void CommandAllowList::admit_development_origin(std::string origin) {
  // The slash keeps "http://127.0.0.1:51730/" from passing for port 5173.
  development_prefix_ = std::move(origin) + "/";
}

bool CommandAllowList::is_own_page(std::string_view page_uri) const {
  if (is_app_page(page_uri)) return true;
  return !development_prefix_.empty() && page_uri.starts_with(development_prefix_);
}

bool CommandAllowList::admits(std::string_view window_label, std::string_view page_uri,
                              std::string_view command) const {
  if (window_label != window_label_ || !is_own_page(page_uri)) return false;
  return std::find(commands_.begin(), commands_.end(), command) != commands_.end();
}

}  // namespace zuvo::desktop_shell
