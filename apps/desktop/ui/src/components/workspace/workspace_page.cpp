#include "components/workspace/workspace_page.hpp"

#include "components/shell/page_heading.hpp"

namespace zuvo::desktop_ui::workspace {

// Heading only until the page is built.
void workspace_page(app::PageContext& ctx, dom::Place main_area) {
  shell::heading_only_page(ctx, main_area, app::Page::Workspace);
}

}  // namespace zuvo::desktop_ui::workspace
