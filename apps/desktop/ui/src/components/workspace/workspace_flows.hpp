#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "components/workspace/pi_page_state.hpp"
#include "host/host_port.hpp"
#include "host/records.hpp"
#include "reactive/runtime.hpp"
#include "reactive/scope.hpp"

namespace zuvo::desktop_ui::workspace {

// Runs the Pi flows of the workspace page: a click changes the state at once
// and starts its host calls; every answer is applied to the state it finds
// when it arrives. The answers outlive the page (the state they move is the
// application's), so each holds its own copy of this small value.
// Used on the page's script thread only.
class WorkspaceFlows {
 public:
  WorkspaceFlows(std::shared_ptr<PiPageState> state, host::HostPort& port, reactive::Runtime& rt);

  // "启动 Pi": path and trust are read here, once, for the whole attempt.
  void start(bool desktop_bridge, std::string_view path_text, bool trusted) const;
  // "停止" and "中止当前处理".
  void stop() const;
  void abort() const;
  // Enter or "发送". `on_accepted` runs when Pi took the prompt (the composer
  // is then emptied); it runs under `page_alive`, so never after the page
  // that sent was left.
  void send(std::string_view composer_text, reactive::AliveToken page_alive,
            std::function<void()> on_accepted) const;

 private:
  void open_project(std::uint64_t token, std::string path, bool trusted) const;
  void set_trust(std::uint64_t token, host::ProjectDto project, bool trusted) const;
  void start_pi(std::uint64_t token, const host::ProjectDto& project, bool trusted) const;

  std::shared_ptr<PiPageState> state_;
  host::HostPort* port_;
  reactive::Runtime* rt_;
};

}  // namespace zuvo::desktop_ui::workspace
