#pragma once
// The frame's fixed texts and the rules that choose its theme texts; the status texts it shares
// with the workspace page are in components/parts/status_texts.hpp.

#include <string_view>

namespace zuvo::desktop_ui::shell {

inline constexpr std::string_view k_skip_link = "跳到主要内容";
inline constexpr std::string_view k_brand_label = "青禾桌面端";
inline constexpr std::string_view k_brand_mark = "青";
inline constexpr std::string_view k_brand_name = "青禾";
inline constexpr std::string_view k_global_status_label = "全局状态";
inline constexpr std::string_view k_local_only = "仅本地使用";
inline constexpr std::string_view k_cloud_offline = "云端未连接";
inline constexpr std::string_view k_bell_label = "通知：暂无新消息";
inline constexpr std::string_view k_bell_glyph = "铃";
inline constexpr std::string_view k_navigation_label = "一级导航";
inline constexpr std::string_view k_preview_notice =
    "界面预览数据：尚未连接桌面后端，不会安装插件、运行能力或产生费用。";
inline constexpr std::string_view k_footer_label = "工作台状态";
inline constexpr std::string_view k_model_text = "模型：沿用 Pi 配置";

std::string_view theme_attribute(bool dark);
std::string_view theme_button_text(bool dark);
std::string_view theme_button_label(bool dark);

}  // namespace zuvo::desktop_ui::shell
