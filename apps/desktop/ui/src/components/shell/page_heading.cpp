#include "components/shell/page_heading.hpp"

namespace zuvo::desktop_ui::shell {

// Renders a content-page section holding only an h1 with the page's navigation label from
// page_info; nothing in it is reactive.
void heading_only_page(app::PageContext& ctx, dom::Place main_area, app::Page page) {
  const dom::Node section = ctx.ui.element(main_area, "section", "content-page");
  const dom::Node heading = ctx.ui.element({section}, "h1");
  ctx.ui.text({heading}, app::page_info(page).label);
}

}  // namespace zuvo::desktop_ui::shell
