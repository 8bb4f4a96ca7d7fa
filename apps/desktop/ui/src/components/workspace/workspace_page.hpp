#pragma once
// The workspace page's entry point, called by the shell inside the page's
// own scope (see app/page_context.hpp).

#include "app/page_context.hpp"

namespace zuvo::desktop_ui::workspace {

void workspace_page(app::PageContext& ctx, dom::Place main_area);

}  // namespace zuvo::desktop_ui::workspace
