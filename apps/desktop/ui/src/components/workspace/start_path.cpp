/*
 * Trims the project path and checks that it has an absolute form before a start is offered.
 */
#include "components/workspace/start_path.hpp"

#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string_view trimmed_project_path(std::string_view text) {
  return core::trim_unicode_white_space(text);
}

bool start_path_accepted(std::string_view path) {
  if (path.starts_with('/')) return true;
  if (path.starts_with("\\\\")) return true;
  // Example: "C:/p" passes, while "C:" is too short and "C:p" fails the separator test on its
  // third character.
  return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

}  // namespace zuvo::desktop_ui::workspace
