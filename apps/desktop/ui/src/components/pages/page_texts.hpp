#pragma once
// Fixed texts of the four content pages and the settings page: each page's
// heading, and the empty states that say plainly that nothing is connected.

#include "components/parts/page_parts.hpp"

namespace zuvo::desktop_ui::pages {

inline constexpr parts::PageHeadingText k_plugins_heading{
    "找插件", "按用途、安全信息和兼容情况查找 Pi 插件包。"};
inline constexpr parts::PageHeadingText k_market_heading{
    "能力市场", "从目标和产物出发，运行由 Pi 插件组成的能力场景。"};
inline constexpr parts::PageHeadingText k_tasks_heading{
    "任务", "查看本地任务、云端执行和需要你确认的步骤。"};
inline constexpr parts::PageHeadingText k_account_heading{
    "账户", "不登录也可以继续使用本地 Pi。登录后可使用积分、跨设备账号和平台能力。"};
inline constexpr parts::PageHeadingText k_settings_heading{
    "设置", "管理官方 Pi、模型服务、插件、外观、安全与诊断。"};

inline constexpr parts::EmptyStateText k_plugins_empty{
    "暂无可展示的目录数据",
    "连接市场后会在这里显示已人工审核的插件。当前不提供虚构排行或安装结果。"};
inline constexpr parts::EmptyStateText k_market_empty{
    "暂无可运行的能力", "连接能力目录后，将在运行前展示数据范围、准备项和费用。"};
inline constexpr parts::EmptyStateText k_tasks_empty{
    "还没有任务", "开始 Pi 会话或运行能力后，任务会显示在这里。关闭页面不会取消正在运行的任务。"};
inline constexpr parts::EmptyStateText k_account_empty{
    "当前仅本地使用", "桌面后端尚未连接，本页不会伪造登录、设备或积分数据。"};

}  // namespace zuvo::desktop_ui::pages
