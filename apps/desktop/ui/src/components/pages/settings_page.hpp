#pragma once
// The settings page: six cards, three of which talk to the host. It reads
// Pi's state and model list, changes model, thinking level and session name
// through pi_command, and lists the opened project's packages with
// package_reconcile. Every outcome ends as text in one of its two status lines;
// it never writes the application state.
//
// Build it inside the page's scope. Its values start afresh on every build,
// and a reply that arrives after the page was left is dropped unseen.

#include <functional>
#include <optional>
#include <string>

#include "app/page_context.hpp"
#include "dom/ui.hpp"
#include "host/host_port.hpp"

namespace zuvo::desktop_ui::pages {

// What the page reads of the application state; both are tracked reads.
struct SettingsPageInputs {
  // The page's Pi run state is Ready.
  std::function<bool()> pi_ready;
  // The opened project's "canonicalPath", if a project is open.
  std::function<std::optional<std::string>()> project_path;
};

dom::Node build_settings_page(dom::Ui& ui, host::HostPort& host, dom::Place place,
                              SettingsPageInputs inputs);

// The shell's entry point (components/shell/page_entries.hpp), run inside the page's own scope.
void settings_page(app::PageContext& ctx, dom::Place main_area);

}  // namespace zuvo::desktop_ui::pages
