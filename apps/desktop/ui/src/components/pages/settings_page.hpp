#pragma once
// The settings page's entry point, called by the shell inside the page's own
// scope (see app/page_context.hpp).

#include "app/page_context.hpp"

namespace zuvo::desktop_ui::pages {

void settings_page(app::PageContext& ctx, dom::Place main_area);

}  // namespace zuvo::desktop_ui::pages
