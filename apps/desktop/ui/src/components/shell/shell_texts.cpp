/*
 * Picks the theme attribute and the theme button's text and label from the dark flag; the button
 * names the theme it switches to, not the current one.
 */
#include "components/shell/shell_texts.hpp"

namespace zuvo::desktop_ui::shell {

std::string_view theme_attribute(bool dark) { return dark ? "dark" : "light"; }
std::string_view theme_button_text(bool dark) { return dark ? "浅色" : "深色"; }
std::string_view theme_button_label(bool dark) {
  return dark ? "切换到浅色外观" : "切换到深色外观";
}

}  // namespace zuvo::desktop_ui::shell
