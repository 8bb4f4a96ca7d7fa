#include "components/shell/shell_texts.hpp"

namespace zuvo::desktop_ui::shell {

using app::BridgeMode;
using app::PiProbeState;

std::string pi_chip_text(BridgeMode mode, const PiProbeState& probe) {
  if (mode == BridgeMode::BrowserPreview) return "Pi 状态：浏览器离线预览";
  if (const auto* probed = probe.get_if<PiProbeState::Probed>()) {
    return "Pi " + probed->response.version + " 已探测";
  }
  if (probe.is<PiProbeState::Preview>()) return "Pi 状态：浏览器离线预览";
  if (probe.is<PiProbeState::Failed>()) return "Pi 状态：探测失败";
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
  return "官方 Pi 版本：尚未获取 · 配置：尚未获取";
}

std::string host_status_line(BridgeMode mode, const PiProbeState& probe) {
  if (mode == BridgeMode::BrowserPreview) return "浏览器离线 fixture：不会调用桌面命令。";
  if (probe.is<PiProbeState::Probing>()) return "正在只读探测 Pi。";
  if (const auto* probed = probe.get_if<PiProbeState::Probed>()) {
    return "Pi " + probed->response.version + "\n路径：" + probed->response.executable;
  }
  if (const auto* failed = probe.get_if<PiProbeState::Failed>()) return failed->message;
  return "尚未连接桌面 Host。";
}

std::string_view theme_attribute(bool dark) { return dark ? "dark" : "light"; }
std::string_view theme_button_text(bool dark) { return dark ? "浅色" : "深色"; }
std::string_view theme_button_label(bool dark) {
  return dark ? "切换到浅色外观" : "切换到深色外观";
}

}  // namespace zuvo::desktop_ui::shell
