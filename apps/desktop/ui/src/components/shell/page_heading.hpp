#pragma once
// What a page not built yet shows: its heading only.

#include "app/page.hpp"
#include "app/page_context.hpp"

namespace zuvo::desktop_ui::shell {

void heading_only_page(app::PageContext& ctx, dom::Place main_area, app::Page page);

}  // namespace zuvo::desktop_ui::shell
