#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "components/workspace/pi_page_state.hpp"
#include "host/host_port.hpp"
#include "host/records.hpp"
#include "reactive/scope.hpp"

namespace zuvo::desktop_ui::workspace {

// Runs the Pi flows of the workspace page: a click changes the state at once
// and starts its host calls; every answer is applied to the state it finds
// when it arrives. Answers may come after the workspace page was left, so the
// flows live with the application state, and their replies run under that
// state's alive token, not the page's.
// Owned by the page's script thread.
class WorkspaceFlows {
 public:
  WorkspaceFlows(PiPageState& state, host::HostPort& port, reactive::AliveToken state_alive);
  WorkspaceFlows(const WorkspaceFlows&) = delete;
  WorkspaceFlows& operator=(const WorkspaceFlows&) = delete;

  // "启动 Pi": path and trust are read here, once, for the whole attempt.
  void start(bool desktop_bridge, std::string_view path_text, bool trusted);
  // "停止" and "中止当前处理".
  void stop();
  void abort();
  // Enter or "发送". `on_accepted` runs when Pi took the prompt (the composer
  // is then emptied); it runs under `page_alive`, so never after the page
  // that sent was left.
  void send(std::string_view composer_text, reactive::AliveToken page_alive,
            std::function<void()> on_accepted);

 private:
  void open_project(std::uint64_t token, std::string path, bool trusted);
  void set_trust(std::uint64_t token, host::ProjectDto project, bool trusted);
  void start_pi(std::uint64_t token, const host::ProjectDto& project, bool trusted);

  PiPageState& state_;
  host::HostPort& port_;
  reactive::AliveToken alive_;
};

}  // namespace zuvo::desktop_ui::workspace
