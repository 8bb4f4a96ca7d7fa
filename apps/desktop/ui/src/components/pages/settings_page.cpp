#include "components/pages/settings_page.hpp"

#include "components/shell/page_heading.hpp"

namespace zuvo::desktop_ui::pages {

// Heading only until the page is built.
void settings_page(app::PageContext& ctx, dom::Place main_area) {
  shell::heading_only_page(ctx, main_area, app::Page::Settings);
}

}  // namespace zuvo::desktop_ui::pages
