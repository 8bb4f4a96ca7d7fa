#pragma once
// Which function renders which page. Each page's entry point is declared by
// its own component:
//   components/workspace/workspace_page.hpp   workspace_page
//   components/pages/settings_page.hpp        settings_page
//   components/pages/content_pages.hpp        plugins_page, market_page, tasks_page, account_page

#include "app/page.hpp"
#include "app/page_context.hpp"
#include "dom/ui.hpp"

namespace zuvo::desktop_ui::shell {

using PageEntry = void (*)(app::PageContext& ctx, dom::Place main_area);

PageEntry page_entry(app::Page page);

}  // namespace zuvo::desktop_ui::shell
