/*
 * Turns bridge mode, probe state and run state into the status texts and chip class that the frame
 * and workspace page show. The functions hold no state, so bindings can call them on every change;
 * the order of checks in each one decides which state wins when several could apply.
 */
#include "components/parts/status_texts.hpp"

namespace zuvo::desktop_ui::parts {

using app::BridgeMode;
using app::PiProbeState;
using app::PiRunState;

std::string pi_chip_text(BridgeMode mode, const PiProbeState& probe) {
  // Browser preview wins over any probe result, so a probed version is never shown in preview
  // mode.
  if (mode == BridgeMode::BrowserPreview) return "Pi 状态：浏览器离线预览";
  if (const auto* probed = probe.get_if<PiProbeState::Probed>()) {
    return "Pi " + probed->response.version + " 已探测";
  }
  if (probe.is<PiProbeState::Preview>()) return "Pi 状态：浏览器离线预览";
  if (probe.is<PiProbeState::Failed>()) return "Pi 状态：探测失败";
  // Any remaining probe state, Probing included, reads as still probing.
  return "Pi 状态：正在探测";
}

std::string pi_chip_class(const PiProbeState& probe) {
  return probe.is<PiProbeState::Probed>() ? "status-chip status-ok" : "status-chip status-pending";
}

std::string pi_version_text(const PiProbeState& probe) {
  if (const auto* probed = probe.get_if<PiProbeState::Probed>()) {
    return "官方 Pi 版本：" + probed->response.version + " · " + probed->response.executable;
  }
  if (probe.is<PiProbeState::Probing>()) return "官方 Pi 版本：正在探测";
  if (probe.is<PiProbeState::Failed>()) return "官方 Pi 版本：探测失败";
  // Reached by any probe state other than Probed, Probing or Failed.
  return "官方 Pi 版本：尚未获取 · 配置：尚未获取";
}

std::string host_status_line(BridgeMode mode, const PiProbeState& probe) {
  // Preview mode comes first here too, ahead of every probe state.
  if (mode == BridgeMode::BrowserPreview) return "浏览器离线 fixture：不会调用桌面命令。";
  if (probe.is<PiProbeState::Probing>()) return "正在只读探测 Pi。";
  if (const auto* probed = probe.get_if<PiProbeState::Probed>()) {
    return "Pi " + probed->response.version + "\n路径：" + probed->response.executable;
  }
  // A failed probe shows its own message as it is.
  if (const auto* failed = probe.get_if<PiProbeState::Failed>()) return failed->message;
  return "尚未连接桌面 Host。";
}

std::string runtime_label(const PiRunState& run, const std::optional<std::string>& blocked_reason,
                          bool host_reports_pi_connected) {
  // A blocked stream's reason overrides every run state: for example, a Ready and idle run with a
  // reason set shows the reason, not "Pi 已就绪".
  if (blocked_reason) return *blocked_reason;
  if (run.is<PiRunState::Starting>()) return "Pi 正在启动";
  if (const auto* ready = run.get_if<PiRunState::Ready>()) {
    // A pending abort request outranks the idle or busy wording.
    if (ready->abort_requested) return "正在请求中止";
    return ready->idle ? "Pi 已就绪" : "Pi 正在处理";
  }
  if (run.is<PiRunState::Stopping>()) return "Pi 正在停止";
  // Consulted only when the run state is none of Starting, Ready or Stopping, so the host's report
  // explains a connection the page is not following.
  if (host_reports_pi_connected) return "桌面 Host 报告已有 Pi 连接；当前页面尚未接入该事件通道";
  return "Pi 未运行";
}

}  // namespace zuvo::desktop_ui::parts
