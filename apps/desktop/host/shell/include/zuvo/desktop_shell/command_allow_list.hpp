#pragma once
// Which calls from the page may reach the command handler.

#include <string>
#include <string_view>
#include <vector>

namespace zuvo::desktop_shell {

// Scheme under which the embedded files are served; registered as secure.
inline constexpr std::string_view kAppScheme = "zuvo";
// Every page of the application lives below this address.
inline constexpr std::string_view kAppBaseUri = "zuvo://localhost/";

// True when `uri` is a page served from the application's own files.
bool is_app_page(std::string_view uri);

class CommandAllowList {
 public:
  CommandAllowList() = default;
  CommandAllowList(std::string window_label, std::vector<std::string> commands);

  // A call runs only from the granted window, from an application page, and
  // when its name is one of the granted commands, compared byte for byte.
  bool admits(std::string_view window_label, std::string_view page_uri,
              std::string_view command) const;

  // In a development run, pages below `origin` + "/" count as the
  // application's own pages too.
  void admit_development_origin(std::string origin);

  // An application page, or one of the development origin when one is set.
  bool is_own_page(std::string_view page_uri) const;

  const std::string& window_label() const { return window_label_; }
  const std::vector<std::string>& commands() const { return commands_; }

 private:
  std::string window_label_;
  std::vector<std::string> commands_;
  std::string development_prefix_;
};

}  // namespace zuvo::desktop_shell
