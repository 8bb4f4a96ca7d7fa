#pragma once
// Entry points of the four content pages, called by the shell inside each
// page's own scope (see app/page_context.hpp).

#include "app/page_context.hpp"

namespace zuvo::desktop_ui::pages {

void plugins_page(app::PageContext& ctx, dom::Place main_area);
void market_page(app::PageContext& ctx, dom::Place main_area);
void tasks_page(app::PageContext& ctx, dom::Place main_area);
void account_page(app::PageContext& ctx, dom::Place main_area);

}  // namespace zuvo::desktop_ui::pages
