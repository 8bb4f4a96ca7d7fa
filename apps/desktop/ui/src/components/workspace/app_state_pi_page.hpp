#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "components/workspace/pi_page_state.hpp"
#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::workspace {

// The Pi page state as the application state holds it. Reads are untracked
// (the rules run in handlers and replies, not in bindings); each write
// notifies what shows it. Holds only signal handles, so it can be copied into
// answers that arrive after the page was left.
// Used on the page's script thread only.
class AppStatePiPage final : public PiPageState {
 public:
  AppStatePiPage(reactive::Runtime& rt, const app::AppState& state);

  app::PiRunState run_state() const override;
  void set_run_state(app::PiRunState state) override;
  std::uint64_t last_start_token() const override;
  void set_last_start_token(std::uint64_t token) override;
  app::StreamGuard guard() const override;
  void set_guard(app::StreamGuard guard) override;
  void set_project(host::ProjectDto project) override;
  void set_host_error(std::optional<std::string> text) override;
  void set_pi_status(std::string_view status) override;
  std::optional<app::StreamEntryKind> last_entry_kind() const override;
  std::string_view last_entry_text() const override;
  void append_entry(app::StreamEntryKind kind, std::string text) override;
  void append_to_last_entry(std::string_view delta) override;
  void replace_last_entry_text(std::string text) override;

 private:
  const app::StreamEntry* last_entry() const;

  reactive::Runtime* rt_;
  reactive::Signal<app::HostState> host_;
  reactive::Signal<std::optional<std::string>> host_error_;
  reactive::Signal<std::optional<host::ProjectDto>> project_;
  reactive::Signal<app::PiRunState> run_state_;
  reactive::Signal<std::uint64_t> last_start_token_;
  reactive::Signal<app::StreamGuard> guard_;
  reactive::Signal<std::uint64_t> last_entry_id_;
  reactive::Signal<std::vector<app::StreamEntry>> entries_;
};

}  // namespace zuvo::desktop_ui::workspace
