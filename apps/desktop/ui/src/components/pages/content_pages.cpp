#include "components/pages/content_pages.hpp"

#include "components/shell/page_heading.hpp"

namespace zuvo::desktop_ui::pages {

// Heading only until the pages are built.
void plugins_page(app::PageContext& ctx, dom::Place main_area) {
  shell::heading_only_page(ctx, main_area, app::Page::Plugins);
}
void market_page(app::PageContext& ctx, dom::Place main_area) {
  shell::heading_only_page(ctx, main_area, app::Page::Market);
}
void tasks_page(app::PageContext& ctx, dom::Place main_area) {
  shell::heading_only_page(ctx, main_area, app::Page::Tasks);
}
void account_page(app::PageContext& ctx, dom::Place main_area) {
  shell::heading_only_page(ctx, main_area, app::Page::Account);
}

}  // namespace zuvo::desktop_ui::pages
