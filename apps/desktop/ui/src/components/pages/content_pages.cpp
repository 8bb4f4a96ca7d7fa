/*
 * Builds the static trees of the four content pages, each under one "content-page" node returned
 * to the caller. Only the plugins page reacts to state: an effect calls desktop_bridge, which
 * reads the bridge_mode signal, and applies the catalogue rule to a status signal made for that
 * build. A text binding then shows the status text. The entry functions adapt PageContext to these
 * builders, so the builders need only the Ui, the place and, for plugins, the closure.
 */
#include "components/pages/content_pages.hpp"

#include "components/pages/catalogue_status.hpp"
#include "components/pages/page_texts.hpp"
#include "components/parts/page_parts.hpp"

namespace zuvo::desktop_ui::pages {

dom::Node build_plugins_page(dom::Ui& ui, dom::Place place, std::function<bool()> desktop_bridge) {
  reactive::Runtime& rt = ui.runtime();
  const dom::Node page = ui.element(place, "div", "content-page");
  parts::build_page_heading(ui, {page}, k_plugins_heading);

  const dom::Node toolbar = ui.element({page}, "div", "toolbar");
  const dom::Node search = ui.element({toolbar}, "label", "search-field");
  ui.text({ui.element({search}, "span")}, "搜索插件");
  const dom::Node field = ui.element({search}, "input");
  ui.attribute(field, "type", "search");
  ui.attribute(field, "placeholder", "搜索用途或原始包名");
  const dom::Node boards = ui.element({toolbar}, "div", "segmented");
  ui.attribute(boards, "aria-label", "插件榜单");
  // The first board button gets the "selected" class; the other two get none.
  ui.attribute(parts::build_button(ui, {boards}, "综合榜"), "class", "selected");
  parts::build_button(ui, {boards}, "趋势榜");
  parts::build_button(ui, {boards}, "已审核榜");

  const dom::Node featured = ui.element({page}, "section", "section-card");
  ui.attribute(featured, "aria-labelledby", "plugin-featured");
  const dom::Node heading = ui.element({featured}, "div", "section-heading");
  const dom::Node title = ui.element({heading}, "h2");
  ui.attribute(title, "id", "plugin-featured");
  ui.text({title}, "适合新手");
  const dom::Node status_line = ui.element({heading}, "span");
  ui.attribute(status_line, "aria-live", "polite");
  // A fresh status per build, so each opening of the page starts from the initial line.
  auto status = rt.signal(CatalogueStatus{});
  // desktop_bridge is called inside the effect so the rule is applied again when bridge mode
  // changes. The `set` flag keeps the line from being replaced more than once.
  rt.effect([status, desktop_bridge = std::move(desktop_bridge)] {
    const bool desktop = desktop_bridge();
    status.update([&](CatalogueStatus& s) { apply_catalogue_rule(s, desktop); });
  });
  ui.text({status_line}, [status] {
    std::string text;
    // Copies only the text out of the status under with().
    status.with([&](const CatalogueStatus& s) { text = s.text; });
    return text;
  });
  // Nothing supplies catalogue entries yet, so the grid only ever holds its empty state.
  const dom::Node grid = ui.element({featured}, "div", "plugin-grid");
  parts::build_empty_state(ui, {grid}, k_plugins_empty);
  return page;
}

dom::Node build_market_page(dom::Ui& ui, dom::Place place) {
  const dom::Node page = ui.element(place, "div", "content-page");
  parts::build_page_heading(ui, {page}, k_market_heading);
  const dom::Node columns = ui.element({page}, "div", "two-column-page");
  // The empty state fills the first column and the preflight card the second.
  parts::build_empty_state(ui, {columns}, k_market_empty);
  const dom::Node preflight = ui.element({columns}, "section", "section-card preflight");
  ui.attribute(preflight, "aria-labelledby", "preflight-title");
  const dom::Node title = ui.element({preflight}, "h2");
  ui.attribute(title, "id", "preflight-title");
  ui.text({title}, "运行前准备");
  const dom::Node checks = ui.element({preflight}, "ul", "check-list");
  // Only the first check item gets the "check-ok" class.
  ui.text({ui.element({checks}, "li", "check-ok")}, "Pi 版本尚未检查");
  ui.text({ui.element({checks}, "li")}, "插件清单尚未获取");
  ui.text({ui.element({checks}, "li")}, "需要确认项目权限");
  ui.text({ui.element({checks}, "li")}, "使用你在 Pi 中配置的模型");
  parts::build_unavailable_button(ui, {preflight}, "桌面后端未连接，操作暂不可用");
  return page;
}

dom::Node build_tasks_page(dom::Ui& ui, dom::Place place) {
  const dom::Node page = ui.element(place, "div", "content-page");
  parts::build_page_heading(ui, {page}, k_tasks_heading);
  parts::build_empty_state(ui, {page}, k_tasks_empty);
  return page;
}

dom::Node build_account_page(dom::Ui& ui, dom::Place place) {
  const dom::Node page = ui.element(place, "div", "content-page");
  parts::build_page_heading(ui, {page}, k_account_heading);
  // The heading's description is reused as the notice card's text.
  ui.text({ui.element({page}, "div", "notice-card")}, k_account_heading.description);
  const dom::Node wallet = ui.element({page}, "div", "wallet-grid");
  ui.attribute(wallet, "aria-label", "积分概览");
  // Each metric card shows its label over the same "尚未获取" value.
  for (const std::string_view label : {"可用积分", "已冻结积分", "已消费积分"}) {
    const dom::Node metric = ui.element({wallet}, "div", "metric-card");
    ui.text({ui.element({metric}, "span")}, label);
    ui.text({ui.element({metric}, "strong")}, "尚未获取");
  }
  parts::build_empty_state(ui, {page}, k_account_empty);
  parts::build_unavailable_button(ui, {page}, "登录青禾账号");
  return page;
}

void plugins_page(app::PageContext& ctx, dom::Place main_area) {
  // Copies the bridge_mode signal into the closure, so the builder never sees AppState.
  build_plugins_page(ctx.ui, main_area, [bridge_mode = ctx.state.bridge_mode] {
    return bridge_mode.get() == app::BridgeMode::Desktop;
  });
}

void market_page(app::PageContext& ctx, dom::Place main_area) {
  build_market_page(ctx.ui, main_area);
}

void tasks_page(app::PageContext& ctx, dom::Place main_area) {
  build_tasks_page(ctx.ui, main_area);
}

void account_page(app::PageContext& ctx, dom::Place main_area) {
  build_account_page(ctx.ui, main_area);
}

}  // namespace zuvo::desktop_ui::pages
