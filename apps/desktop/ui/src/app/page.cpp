/*
 * Finds a page's glyph and label in k_pages; a value not listed falls back to the first entry, the
 * workspace.
 */
#include "app/page.hpp"

namespace zuvo::desktop_ui::app {

const PageInfo& page_info(Page page) {
  for (const PageInfo& info : k_pages) {
    if (info.page == page) return info;
  }
  return k_pages.front();
}

}  // namespace zuvo::desktop_ui::app
