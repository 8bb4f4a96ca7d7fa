#pragma once
// Pieces that every page builds from: the workspace page, the settings page
// and the four content pages. Build them inside the page's scope: their nodes
// go when the page goes.

#include <string_view>

#include "dom/ui.hpp"

namespace zuvo::desktop_ui::parts {

struct PageHeadingText {
  std::string_view title;
  std::string_view description;
};

struct EmptyStateText {
  std::string_view title;
  std::string_view text;
};

// header.page-heading holding a div with the eyebrow, the h1 title and the description.
dom::Node build_page_heading(dom::Ui& ui, dom::Place place, const PageHeadingText& heading);

// A section with the given classes, the "青" illustration, an h2 and a paragraph. A live one
// (aria-live "polite") is read out when it appears; inside a region that is already live, as
// the conversation stream is, it needs no region of its own.
dom::Node build_empty_state(dom::Ui& ui, dom::Place place, const EmptyStateText& state,
                            std::string_view classes = "empty-state", bool live = true);

// A button of type "button" with a fixed text and optional classes.
dom::Node build_button(dom::Ui& ui, dom::Place place, std::string_view text,
                       std::string_view classes = {});

// A button that can start nothing yet: present so the user sees the action, disabled for good.
dom::Node build_unavailable_button(dom::Ui& ui, dom::Place place, std::string_view text);

}  // namespace zuvo::desktop_ui::parts
