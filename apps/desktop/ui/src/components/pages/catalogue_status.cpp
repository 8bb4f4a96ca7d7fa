/*
 * Replaces the status line with the desktop text only when the bridge is Desktop and no earlier
 * call has set it.
 */
#include "components/pages/catalogue_status.hpp"

namespace zuvo::desktop_ui::pages {

void apply_catalogue_rule(CatalogueStatus& status, bool desktop_bridge) {
  if (!desktop_bridge || status.set) return;
  status.set = true;
  status.text = k_catalogue_status_desktop;
}

}  // namespace zuvo::desktop_ui::pages
