/*
 * Builds the workspace's variable sentences: stream entry labels by kind, and the sequence-gap and
 * tool start and end notices that embed numbers or a tool name.
 */
#include "components/workspace/workspace_texts.hpp"

namespace zuvo::desktop_ui::workspace::texts {

std::string_view entry_label(app::StreamEntryKind kind) {
  switch (kind) {
    case app::StreamEntryKind::user:
      return "你";
    case app::StreamEntryKind::agent:
      return "Pi";
    case app::StreamEntryKind::tool:
      return "工具";
    case app::StreamEntryKind::notice:
      return "状态";
    case app::StreamEntryKind::error:
      return "错误";
  }
  // Reached only for a kind value outside the listed enumerators; an empty label is returned
  // instead.
  return "";
}

std::string sequence_gap(std::uint64_t expected, std::uint64_t received) {
  return "Pi 事件序列不连续：应收到第 " + std::to_string(expected) + " 条，实际收到第 " +
         std::to_string(received) + " 条。已阻止继续发送，请停止后重新启动。";
}

std::string tool_started(std::string_view name) {
  return std::string("开始执行工具：").append(name);
}

std::string tool_ended(bool failed, std::string_view name) {
  return std::string(failed ? "工具执行失败：" : "工具执行完成：").append(name);
}

}  // namespace zuvo::desktop_ui::workspace::texts
