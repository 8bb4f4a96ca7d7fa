/*
 * Builds the small DOM fragments that pages share, through the given dom::Ui: a page heading, an
 * empty-state section and plain buttons. Each function creates its nodes at the given place and
 * returns the outermost node, so the caller can bind or attach more to it.
 */
#include "components/parts/page_parts.hpp"

namespace zuvo::desktop_ui::parts {
namespace {

// The eyebrow over every page title.
constexpr std::string_view k_page_eyebrow = "可以使用";

}  // namespace

dom::Node build_page_heading(dom::Ui& ui, dom::Place place, const PageHeadingText& heading) {
  const dom::Node header = ui.element(place, "header", "page-heading");
  const dom::Node column = ui.element({header}, "div");
  ui.text({ui.element({column}, "p", "eyebrow")}, k_page_eyebrow);
  ui.text({ui.element({column}, "h1")}, heading.title);
  ui.text({ui.element({column}, "p")}, heading.description);
  return header;
}

dom::Node build_empty_state(dom::Ui& ui, dom::Place place, const EmptyStateText& state,
                            std::string_view classes, bool live) {
  const dom::Node section = ui.element(place, "section", classes);
  // The aria-live attribute is added only when asked for; the header's default is true, so callers
  // inside an already live region must pass false.
  if (live) ui.attribute(section, "aria-live", "polite");
  const dom::Node illustration = ui.element({section}, "span", "empty-illustration");
  // The single-character illustration is hidden from screen readers, so only the h2 and the
  // paragraph are read out.
  ui.attribute(illustration, "aria-hidden", "true");
  ui.text({illustration}, "青");
  ui.text({ui.element({section}, "h2")}, state.title);
  ui.text({ui.element({section}, "p")}, state.text);
  return section;
}

dom::Node build_button(dom::Ui& ui, dom::Place place, std::string_view text,
                       std::string_view classes) {
  const dom::Node button = ui.element(place, "button", classes);
  // HTML buttons default to type "submit"; setting "button" keeps a click from submitting any form
  // the button sits in.
  ui.attribute(button, "type", "button");
  ui.text({button}, text);
  return button;
}

dom::Node build_unavailable_button(dom::Ui& ui, dom::Place place, std::string_view text) {
  const dom::Node button = build_button(ui, place, text);
  // Built like any other button, then disabled through the underlying Dom, so it stays in the tree
  // and visible but never fires a click.
  ui.dom().set_disabled(button, true);
  return button;
}

}  // namespace zuvo::desktop_ui::parts
