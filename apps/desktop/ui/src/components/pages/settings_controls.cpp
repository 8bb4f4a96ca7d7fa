/*
 * Works out the settings page's disabled flags from its values and two outside facts. While a call
 * is in flight, busy disables all five listed controls.
 */
#include "components/pages/settings_controls.hpp"

#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_ui::pages {

SettingsControls settings_controls(const SettingsValues& values, bool pi_ready, bool has_project) {
  const bool blank_name = core::trim_unicode_white_space(values.session_name).empty();
  return {
      .refresh_disabled = values.busy || !pi_ready,
      .model_select_disabled = values.busy || values.models.empty(),
      .thinking_select_disabled = values.busy || !pi_ready,
      .save_session_name_disabled = values.busy || !pi_ready || blank_name,
      .check_packages_disabled = values.busy || !has_project,
  };
}

}  // namespace zuvo::desktop_ui::pages
