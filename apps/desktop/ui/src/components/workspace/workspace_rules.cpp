#include "components/workspace/workspace_rules.hpp"

#include "components/workspace/start_path.hpp"
#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_ui::workspace {

using app::PiRunState;

bool send_condition(const PiRunState& run, bool stream_blocked) {
  const auto* ready = run.get_if<PiRunState::Ready>();
  return ready != nullptr && ready->idle && !ready->abort_requested && !stream_blocked;
}

bool send_button_enabled(const PiRunState& run, bool stream_blocked,
                         std::string_view composer_text) {
  return send_condition(run, stream_blocked) &&
         !core::trim_unicode_white_space(composer_text).empty();
}

bool start_enabled(bool desktop_bridge, const PiRunState& run, std::string_view path_text) {
  return desktop_bridge && run.is<PiRunState::Stopped>() &&
         start_path_accepted(trimmed_project_path(path_text));
}

bool stop_enabled(const PiRunState& run) { return run.is<PiRunState::Ready>(); }

bool abort_enabled(const PiRunState& run) {
  const auto* ready = run.get_if<PiRunState::Ready>();
  return ready != nullptr && !ready->abort_requested;
}

std::string runtime_label(const PiRunState& run, const std::optional<std::string>& blocked_reason,
                          bool host_reports_pi_connected) {
  if (blocked_reason) return *blocked_reason;
  if (run.is<PiRunState::Starting>()) return "Pi 正在启动";
  if (const auto* ready = run.get_if<PiRunState::Ready>()) {
    if (ready->abort_requested) return "正在请求中止";
    return ready->idle ? "Pi 已就绪" : "Pi 正在处理";
  }
  if (run.is<PiRunState::Stopping>()) return "Pi 正在停止";
  if (host_reports_pi_connected) return "桌面 Host 报告已有 Pi 连接；当前页面尚未接入该事件通道";
  return "Pi 未运行";
}

std::string_view state_badge(const PiRunState& run) {
  if (run.is<PiRunState::Starting>()) return "启动中";
  if (run.is<PiRunState::Ready>()) return "运行中";
  if (run.is<PiRunState::Stopping>()) return "停止中";
  return "未启动";
}

std::string_view trust_hint(bool trusted) {
  return trusted ? "将允许 Pi 读取项目本地配置；会话使用不保存模式。"
                 : "默认不信任：Pi 将忽略项目本地配置；会话使用不保存模式。";
}

}  // namespace zuvo::desktop_ui::workspace
