/*
 * Maps each Page value to the function that renders it; the frame's main-area effect calls the
 * result with a page context of its own and the main area's place.
 */
#include "components/shell/page_entries.hpp"

#include "components/pages/content_pages.hpp"
#include "components/pages/settings_page.hpp"
#include "components/workspace/workspace_page.hpp"

namespace zuvo::desktop_ui::shell {

PageEntry page_entry(app::Page page) {
  switch (page) {
    case app::Page::Workspace:
      return &workspace::workspace_page;
    case app::Page::Plugins:
      return &pages::plugins_page;
    case app::Page::Market:
      return &pages::market_page;
    case app::Page::Tasks:
      return &pages::tasks_page;
    case app::Page::Account:
      return &pages::account_page;
    case app::Page::Settings:
      return &pages::settings_page;
  }
  // Reached only by a value outside the enum's named cases, which falls back to the workspace
  // page.
  return &workspace::workspace_page;
}

}  // namespace zuvo::desktop_ui::shell
