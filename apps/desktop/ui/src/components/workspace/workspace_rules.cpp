/*
 * Decides which workspace controls are enabled and which badge and trust texts show, from the Pi
 * run state, the stream-blocked flag and the typed text. Sending needs a Ready, idle run with no
 * abort requested and an open stream; starting needs the desktop bridge, a Stopped run and an
 * accepted trimmed path.
 */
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
  // Text that is empty after Unicode whitespace trimming keeps send disabled even when Pi could
  // take a prompt.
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

std::string_view state_badge(const PiRunState& run) {
  if (run.is<PiRunState::Starting>()) return "启动中";
  if (run.is<PiRunState::Ready>()) return "运行中";
  if (run.is<PiRunState::Stopping>()) return "停止中";
  // Stopped, and any state not tested above, gets the not-started badge.
  return "未启动";
}

std::string_view trust_hint(bool trusted) {
  return trusted ? "将允许 Pi 读取项目本地配置；会话使用不保存模式。"
                 : "默认不信任：Pi 将忽略项目本地配置；会话使用不保存模式。";
}

}  // namespace zuvo::desktop_ui::workspace
