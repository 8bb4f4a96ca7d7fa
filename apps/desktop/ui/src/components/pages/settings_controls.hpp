#pragma once
// Which of the settings page's controls are disabled. The three update checks
// ("检查官方 Pi 更新", "检查青禾更新", "逐项查看插件变化") always are, and the
// session name field never is, so they are not listed.

#include "components/pages/settings_values.hpp"

namespace zuvo::desktop_ui::pages {

struct SettingsControls {
  bool refresh_disabled = false;            // "刷新 Pi 状态"
  bool model_select_disabled = false;       // "可用模型"
  bool thinking_select_disabled = false;    // "思考等级"
  bool save_session_name_disabled = false;  // "保存会话名称"
  bool check_packages_disabled = false;     // "检查已安装 Package"

  bool operator==(const SettingsControls&) const = default;
};

// `pi_ready`: the page's Pi run state is Ready; `has_project`: a project is open.
// The model select does not depend on Pi: a list from an earlier refresh stays
// usable after Pi stopped, and the host then answers with its refusal.
SettingsControls settings_controls(const SettingsValues& values, bool pi_ready, bool has_project);

}  // namespace zuvo::desktop_ui::pages
