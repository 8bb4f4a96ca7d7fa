/*
 * Fixed status sentences, fallback texts and thinking-level choices used by the settings page's
 * values, its summary line and its model card.
 */
#pragma once
// The settings page's fixed sentences and its thinking-level choices.

#include <array>
#include <string_view>

namespace zuvo::desktop_ui::pages {

inline constexpr std::string_view k_pi_status_initial = "启动 Pi 后可读取模型与会话状态。";
// Set on the Pi status line by begin_refresh, refresh_status_text and command_result_text.
inline constexpr std::string_view k_pi_status_reading = "正在读取官方 Pi 状态。";
inline constexpr std::string_view k_pi_status_no_models = "Pi 未返回可用的模型状态。";
inline constexpr std::string_view k_setting_refused = "Pi 未接受该设置。";
inline constexpr std::string_view k_model_switched = "模型已切换。";
inline constexpr std::string_view k_thinking_level_updated = "思考等级已更新。";
inline constexpr std::string_view k_session_name_saved = "会话名称已保存。";

// Texts for the package status line; begin_package_check sets the no-project and checking ones.
inline constexpr std::string_view k_package_status_initial = "选择项目后可对账官方 Pi Package。";
inline constexpr std::string_view k_package_status_no_project = "请先打开项目。";
inline constexpr std::string_view k_package_status_checking = "正在通过官方 Pi CLI 对账 Package。";

// Fallbacks that pi_state_summary uses when part of get_state's data is missing or not a string.
inline constexpr std::string_view k_model_unselected = "未选择模型";
inline constexpr std::string_view k_thinking_level_unknown = "未知";
inline constexpr std::string_view k_session_unnamed = "未命名会话";

// One choice of the thinking-level select; the empty value keeps Pi's setting.
struct ThinkingLevelChoice {
  std::string_view value;
  std::string_view text;
};

// Each value is sent as the level in set_thinking_level. The empty first choice is never sent,
// because the change handler returns on an empty value.
inline constexpr std::array<ThinkingLevelChoice, 8> k_thinking_level_choices{{
    {"", "保持当前设置"},
    {"off", "关闭"},
    {"minimal", "极简"},
    {"low", "较低"},
    {"medium", "中等"},
    {"high", "较高"},
    {"xhigh", "超高"},
    {"max", "最高"},
}};

}  // namespace zuvo::desktop_ui::pages
