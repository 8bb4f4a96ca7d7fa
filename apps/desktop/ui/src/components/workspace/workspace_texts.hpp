#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/stream_entry.hpp"

// The fixed sentences of the workspace page and its conversation stream.
namespace zuvo::desktop_ui::workspace::texts {

inline constexpr std::string_view foreign_epoch = "收到不属于当前 Pi 进程的事件，已阻止继续发送。";
inline constexpr std::string_view unreadable_event = "无法读取 Pi 事件，已阻止继续发送。";
inline constexpr std::string_view protocol_error_terminal = "Pi 协议发生终止错误，已阻止继续发送。";
inline constexpr std::string_view protocol_error = "Pi 协议事件有误，已阻止继续发送。";
inline constexpr std::string_view process_exited =
    "Pi 进程已经退出。请确认项目与 Pi 状态后重新启动。";
inline constexpr std::string_view extension_error =
    "Pi 扩展报告错误，未展示可能包含敏感信息的原始详情。";
inline constexpr std::string_view prompt_refused = "Pi 未接受这条消息，请重试。";
inline constexpr std::string_view abort_refused = "Pi 未接受中止请求，请重试。";
// The host's refusal of a Pi command while it runs no Pi. The page compares it
// to tell a stop that found nothing to stop from one that failed.
inline constexpr std::string_view pi_not_started = "Pi 尚未启动，无法执行此操作。";

inline constexpr std::string_view started_notice = "Pi 已启动，可以发送消息。";
inline constexpr std::string_view stopped_notice = "Pi 已停止。";
inline constexpr std::string_view settled_notice = "Pi 已就绪。";
inline constexpr std::string_view unnamed_tool = "未命名工具";

// The short label shown above an entry's text, e.g. "你".
std::string_view entry_label(app::StreamEntryKind kind);
// "Pi 事件序列不连续：应收到第 {expected} 条，实际收到第 {sequence} 条。..."
std::string sequence_gap(std::uint64_t expected, std::uint64_t received);
// "开始执行工具：{name}"
std::string tool_started(std::string_view name);
// "工具执行完成：{name}" or "工具执行失败：{name}"
std::string tool_ended(bool failed, std::string_view name);

}  // namespace zuvo::desktop_ui::workspace::texts
