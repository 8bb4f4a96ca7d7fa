#pragma once
// The four pages of services the desktop back end does not offer yet: "找插件",
// "能力市场", "任务" and "账户". None of them calls the host; each says plainly
// that nothing is installed, run, charged or faked, and its action buttons are
// disabled. Build each inside the page's scope; it is made afresh on every visit.

#include <functional>

#include "app/page_context.hpp"
#include "dom/ui.hpp"

namespace zuvo::desktop_ui::pages {

// `desktop_bridge` is a tracked read of whether the page runs in the desktop
// shell; the catalogue status line follows it (catalogue_status.hpp).
dom::Node build_plugins_page(dom::Ui& ui, dom::Place place, std::function<bool()> desktop_bridge);
dom::Node build_market_page(dom::Ui& ui, dom::Place place);
dom::Node build_tasks_page(dom::Ui& ui, dom::Place place);
dom::Node build_account_page(dom::Ui& ui, dom::Place place);

// The shell's entry points (components/shell/page_entries.hpp), run inside each page's own scope.
void plugins_page(app::PageContext& ctx, dom::Place main_area);
void market_page(app::PageContext& ctx, dom::Place main_area);
void tasks_page(app::PageContext& ctx, dom::Place main_area);
void account_page(app::PageContext& ctx, dom::Place main_area);

}  // namespace zuvo::desktop_ui::pages
