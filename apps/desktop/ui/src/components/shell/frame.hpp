#pragma once
// The fixed frame of the workbench: skip link, header (brand, status chips,
// bell, theme switch), the six navigation buttons, the main area with the
// preview notice and the current page, and the footer status bar. Built once,
// appended to the document body; afterwards only its reactive texts, classes
// and attributes change, and the main area swaps pages.

#include "app/page_context.hpp"

namespace zuvo::desktop_ui::shell {

// `ctx.scope` owns the frame. Pages are rendered through their entry points
// (page_entries.hpp), each in a scope of its own.
void build_frame(app::PageContext& ctx);

}  // namespace zuvo::desktop_ui::shell
