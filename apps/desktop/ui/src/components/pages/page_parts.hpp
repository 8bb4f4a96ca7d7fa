#pragma once
// Pieces that the settings page and the four content pages share. Build them
// inside the page's scope: their nodes go when the page goes.

#include "components/pages/page_texts.hpp"
#include "dom/ui.hpp"

namespace zuvo::desktop_ui::pages {

// header.page-heading holding a div with the eyebrow, the h1 title and the description.
dom::Node build_page_heading(dom::Ui& ui, dom::Place place, const PageHeadingText& heading);

// section.empty-state (aria-live "polite") with the "青" illustration, an h2 and a paragraph.
dom::Node build_empty_state(dom::Ui& ui, dom::Place place, const EmptyStateText& state);

// A button of type "button" with a fixed text.
dom::Node build_button(dom::Ui& ui, dom::Place place, std::string_view text);

// A button that can start nothing yet: present so the user sees the action, disabled for good.
dom::Node build_unavailable_button(dom::Ui& ui, dom::Place place, std::string_view text);

}  // namespace zuvo::desktop_ui::pages
