/*
 * Maps each Page to the entry function the shell calls when that page is opened. The switch names
 * all six pages; the trailing return sends any value outside the enum to the workspace page.
 */
#include "app/page_entries.hpp"

#include "components/pages/content_pages.hpp"
#include "components/pages/settings_page.hpp"
#include "components/workspace/workspace_page.hpp"

namespace zuvo::desktop_ui::app {

PageEntry page_entry(Page page) {
  switch (page) {
    case Page::Workspace:
      return &workspace::workspace_page;
    case Page::Plugins:
      return &pages::plugins_page;
    case Page::Market:
      return &pages::market_page;
    case Page::Tasks:
      return &pages::tasks_page;
    case Page::Account:
      return &pages::account_page;
    case Page::Settings:
      return &pages::settings_page;
  }
  return &workspace::workspace_page;
}

}  // namespace zuvo::desktop_ui::app
