/*
 * Builds the workbench frame under the app's root scope: skip link, header, navigation, main area
 * and footer, in that document order. Status texts, classes and attributes are bindings on signal
 * handles copied from AppState and the page context, so they update without rebuilding.
 * current_page links navigation and main: a navigation click sets it, and an effect in build_main
 * renders the matching page entry in a child scope. The dark_theme signal is flipped by the
 * header's theme button and read by the root's data-theme attribute and by the button's own label
 * and text.
 */
#include "components/shell/frame.hpp"

#include <optional>
#include <string>

#include "components/parts/shared_pieces.hpp"
#include "components/parts/status_texts.hpp"
#include "components/shell/page_entries.hpp"
#include "components/shell/shell_texts.hpp"

namespace zuvo::desktop_ui::shell {
namespace {

using app::PageContext;
using dom::Node;
using dom::Place;

// A decorative dot, hidden from assistive technology.
void status_dot(dom::Ui& ui, Place place) {
  const Node dot = ui.element(place, "span", "status-dot");
  ui.attribute(dot, "aria-hidden", "true");
}

void build_header(PageContext& ctx, Node root) {
  dom::Ui& ui = ctx.ui;
  const Node header = ui.element({root}, "header", "global-header");

  const Node brand = ui.element({header}, "div", "brand");
  ui.attribute(brand, "aria-label", k_brand_label);
  const Node mark = ui.element({brand}, "span", "brand-mark");
  ui.attribute(mark, "aria-hidden", "true");
  ui.text({mark}, k_brand_mark);
  const Node name = ui.element({brand}, "span");
  ui.text({name}, k_brand_name);

  const Node status = ui.element({header}, "div", "global-status");
  ui.attribute(status, "aria-label", k_global_status_label);
  const Node local = ui.element({status}, "span", "status-chip status-local");
  ui.text({local}, k_local_only);
  const Node offline = ui.element({status}, "span", "status-chip status-offline");
  status_dot(ui, {offline});
  ui.text({offline}, k_cloud_offline);

  const auto probe = ctx.state.pi_probe;
  const auto mode = ctx.state.bridge_mode;
  const Node pi = ui.element({status}, "span");
  // The class tracks only the probe, while the text also tracks the bridge mode, so each updates
  // on its own inputs.
  ui.bind_class(pi, [probe] { return parts::pi_chip_class(probe.get()); });
  status_dot(ui, {pi});
  ui.text({pi}, [probe, mode] { return parts::pi_chip_text(mode.get(), probe.get()); });

  const Node bell = ui.element({status}, "button", "icon-button");
  ui.attribute(bell, "type", "button");
  ui.attribute(bell, "title", k_bell_label);
  ui.attribute(bell, "aria-label", k_bell_label);
  const Node bell_glyph = ui.element({bell}, "span");
  ui.attribute(bell_glyph, "aria-hidden", "true");
  ui.text({bell_glyph}, k_bell_glyph);

  const auto dark = ctx.dark_theme;
  const Node theme = ui.element({status}, "button", "theme-button");
  ui.attribute(theme, "type", "button");
  ui.bind_attribute(theme, "aria-label",
                    [dark] { return std::optional(std::string(theme_button_label(dark.get()))); });
  ui.text({theme}, [dark] { return std::string(theme_button_text(dark.get())); });
  // peek reads without subscribing, and the handler stores the negation of the current value, so
  // each click toggles the theme.
  ui.on(theme, "click", [dark](dom::Event&) { dark.set(!dark.peek()); });
}

void build_navigation(PageContext& ctx, Node root) {
  dom::Ui& ui = ctx.ui;
  const Node nav = ui.element({root}, "nav", "primary-navigation");
  ui.attribute(nav, "aria-label", k_navigation_label);
  const auto current = ctx.current_page;
  // One button for each entry of k_pages, in that order.
  for (const app::PageInfo& info : app::k_pages) {
    const app::Page page = info.page;
    const Node button = ui.element({nav}, "button");
    // current and page are copied into each closure, so each button compares the current page with
    // its own page.
    ui.bind_class(
        button, [current, page] { return current.get() == page ? "nav-item active" : "nav-item"; });
    ui.attribute(button, "type", "button");
    // Returning nullopt removes the attribute, so aria-current exists only on the current page's
    // button.
    ui.bind_attribute(button, "aria-current", [current, page]() -> std::optional<std::string> {
      if (current.get() == page) return "page";
      return std::nullopt;
    });
    const Node glyph = ui.element({button}, "span", "nav-glyph");
    ui.attribute(glyph, "aria-hidden", "true");
    ui.text({glyph}, info.glyph);
    const Node label = ui.element({button}, "span");
    ui.text({label}, info.label);
    // Also when the page is already current: the click shows it afresh, with
    // its own values back at their start.
    ui.on(button, "click", [current, page](dom::Event&) { current.set_always(page); });
  }
}

void build_main(PageContext& ctx, Node root) {
  dom::Ui& ui = ctx.ui;
  const Node main = ui.element({root}, "main", "main-content");
  ui.attribute(main, "id", "main-content");
  ui.attribute(main, "tabindex", "-1");

  const auto mode = ctx.state.bridge_mode;
  // The notice exists only in browser preview mode and disappears if the mode changes.
  ui.show(
      {main}, [mode] { return mode.get() == app::BridgeMode::BrowserPreview; },
      [&ui](Place at) {
        const Node notice = ui.element(at, "div", "fixture-notice");
        ui.attribute(notice, "role", "status");
        ui.text({notice}, k_preview_notice);
      });

  // The current page, in a scope of its own: leaving the page disposes it.
  const Place pages = {main, ui.text({main}, std::string_view{})};
  // The effect keeps a pointer to the shell's context rather than a copy, so that context must
  // stay alive for as long as this effect can run.
  PageContext* shell = &ctx;
  const auto current = ctx.current_page;
  // Depends only on current_page, so every set, including set_always with the same page, reruns it
  // and rebuilds the page at the fixed anchor `pages`: main plus an empty text node made before
  // the effect.
  ctx.rt.effect([shell, pages, current] {
    const app::Page page = current.get();
    // Building runs untracked, so signals the page reads while building do not become dependencies
    // of this effect; otherwise any such change would rebuild the whole page.
    shell->rt.untrack([&] {
      const auto owner = shell->rt.current_owner();
      // Without a current owner there is no scope to hold the page, so nothing is rendered.
      if (!owner) return;
      // The shell's context with owner->child() as its scope, so the page's nodes and effects
      // belong to a child of this effect's owner.
      PageContext page_ctx{shell->rt,    shell->dom,          shell->ui,         shell->host,
                           shell->state, shell->current_page, shell->dark_theme, owner->child()};
      page_ctx.scope.run([&] { page_entry(page)(page_ctx, pages); });
    });
  });
}

void build_footer(PageContext& ctx, Node root) {
  dom::Ui& ui = ctx.ui;
  const Node footer = ui.element({root}, "footer", "status-bar");
  ui.attribute(footer, "aria-label", k_footer_label);
  const auto probe = ctx.state.pi_probe;
  const Node version = ui.element({footer}, "span");
  ui.text({version}, [probe] { return parts::pi_version_text(probe.get()); });
  const Node model = ui.element({footer}, "span");
  ui.text({model}, k_model_text);
  // A memo, so the span is redrawn only when the label's text changes, not on every stream-guard
  // move.
  const auto label = parts::runtime_label(ctx.rt, ctx.state);
  const Node runtime = ui.element({footer}, "span");
  ui.text({runtime}, [label] { return label.get(); });
  const Node cloud = ui.element({footer}, "span");
  ui.text({cloud}, k_cloud_offline);
}

}  // namespace

// The call order fixes the order of app-shell's children. The skip link comes first, so keyboard
// focus reaches it before anything else.
void build_frame(PageContext& ctx) {
  dom::Ui& ui = ctx.ui;
  const Node root = ui.element({ctx.dom.body()}, "div", "app-shell");
  const auto dark = ctx.dark_theme;
  ui.bind_attribute(root, "data-theme",
                    [dark] { return std::optional(std::string(theme_attribute(dark.get()))); });
  const Node skip = ui.element({root}, "a", "skip-link");
  // Targets main's id "main-content"; tabindex -1 on main lets it take focus when the link is
  // followed.
  ui.attribute(skip, "href", "#main-content");
  ui.text({skip}, k_skip_link);
  build_header(ctx, root);
  build_navigation(ctx, root);
  build_main(ctx, root);
  build_footer(ctx, root);
}

}  // namespace zuvo::desktop_ui::shell
