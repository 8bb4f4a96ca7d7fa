/*
 * Drives the app shell end to end against a fake DOM and a scripted host port. Each test starts
 * the app, replays host replies by call index, then reads text, classes and attributes back from
 * the fake DOM or peeks at app state. With the shell flag off the app runs as a browser preview
 * and sends no command. With it on, app_bootstrap goes out first and pi_probe follows only once
 * bootstrap has a reply. The last test calls the status text functions directly, without starting
 * the app.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/parts/shared_pieces.hpp"
#include "components/parts/status_texts.hpp"
#include "components/shell/start.hpp"
#include "reactive/runtime.hpp"
#include "support/fake_dom.hpp"
#include "support/scripted_port.hpp"

namespace zuvo::desktop_ui::app {
namespace {

using dom::Node;

// Success value for the app_bootstrap reply; BootstrapOutcomes replays it as call 0 and then
// expects host to be Ready.
constexpr const char* kSnapshot =
    R"({"schemaVersion":1,"zuvoVersion":"0.1.0","platform":{"os":"linux"},)"
    R"("runtimeStatus":"ready","piStatus":"notConnected","cloudStatus":"notConnected"})";
// Success value for the pi_probe reply. Its version and executable path are what the chip, footer
// and status line show in the passing cases below, e.g. "0.9.1 · /usr/local/bin/pi" in the footer.
constexpr const char* kProbe = R"({"executable":"/usr/local/bin/pi","version":"0.9.1"})";

class AppShell : public ::testing::Test {
 protected:
  // set_shell is called before start_app so the app sees it when it starts; false gives browser
  // preview and no host calls at all.
  void start(bool shell = true) {
    port.set_shell(shell);
    app = shell::start_app(rt, dom, port);
  }
  // Index into the status chips in document order; the tests read index 2 for the probe state.
  Node chip(int i) { return dom.by_class(dom.body(), "status-chip")[i]; }
  std::vector<Node> footer_spans() {
    return dom.children(dom.first_by_class(dom.body(), "status-bar"));
  }
  // Each nav item's text is one leading character followed by its label (see the labels list
  // below), so matching uses ends_with; returns an empty Node when nothing matches.
  Node nav(std::string_view label) {
    for (Node b : dom.by_class(dom.body(), "nav-item")) {
      if (dom.text_content(b).ends_with(label)) return b;
    }
    return {};
  }
  // The status line as the workspace page would show it.
  std::string status_line() {
    std::string line;
    // Runs inside the root scope so host_status_text reads the state signals with that scope as
    // owner and, per Scope::run, without tracking anything.
    app->root.run([&] { line = parts::host_status_text(app->state); });
    return line;
  }

  // Members are destroyed in reverse order, so app goes first, before the port, DOM and runtime it
  // was started with.
  reactive::Runtime rt;
  dom::FakeDom dom;
  host::ScriptedPort port;
  std::unique_ptr<shell::App> app;
};

// No reply is given here, so this is the frame's fixed layout: five children in order, a skip link
// to #main-content, six nav labels each with its leading character, a main that only script can
// focus (tabindex -1), and four footer spans.
TEST_F(AppShell, FrameHasItsPartsInDocumentOrder) {
  start();
  const Node root = dom.first_by_class(dom.body(), "app-shell");
  ASSERT_TRUE(root);
  std::vector<std::string> parts;
  for (Node n : dom.children(root)) parts.push_back(dom.tag(n));
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "header", "nav", "main", "footer"}));
  const Node skip = dom.children(root)[0];
  EXPECT_EQ(dom.attribute(skip, "href"), "#main-content");
  EXPECT_EQ(dom.text_content(skip), "跳到主要内容");
  std::vector<std::string> labels;
  for (Node b : dom.by_class(dom.body(), "nav-item")) labels.push_back(dom.text_content(b));
  EXPECT_EQ(labels, (std::vector<std::string>{"台工作台", "件找插件", "能能力市场", "任任务",
                                              "账账户", "设设置"}));
  const Node main = dom.by_id("main-content");
  EXPECT_EQ(dom.tag(main), "main");
  EXPECT_EQ(dom.attribute(main, "tabindex"), "-1");
  const auto spans = footer_spans();
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(dom.text_content(spans[1]), "模型：沿用 Pi 配置");
  EXPECT_EQ(dom.text_content(spans[3]), "云端未连接");
  const Node bell = dom.first_by_class(dom.body(), "icon-button");
  EXPECT_EQ(dom.attribute(bell, "aria-label"), "通知：暂无新消息");
  EXPECT_EQ(dom.attribute(bell, "title"), "通知：暂无新消息");
}

// With the shell off no command is sent, every piece of status UI takes its preview form, and
// host_error stays empty because nothing was asked that could fail.
TEST_F(AppShell, PreviewWithoutTheBridgeSendsNothing) {
  start(/*shell=*/false);
  EXPECT_TRUE(port.calls().empty());
  EXPECT_EQ(app->state.bridge_mode.peek(), BridgeMode::BrowserPreview);
  EXPECT_TRUE(app->state.host.peek().is<HostState::Preview>());
  EXPECT_EQ(dom.text_content(chip(2)), "Pi 状态：浏览器离线预览");
  EXPECT_EQ(dom.text_content(footer_spans()[0]), "官方 Pi 版本：尚未获取 · 配置：尚未获取");
  const Node notice = dom.first_by_class(dom.body(), "fixture-notice");
  ASSERT_TRUE(notice);
  EXPECT_EQ(dom.attribute(notice, "role"), "status");
  EXPECT_EQ(dom.text_content(notice),
            "界面预览数据：尚未连接桌面后端，不会安装插件、运行能力或产生费用。");
  // The notice comes first in the main area, before the page.
  EXPECT_EQ(dom.children(dom.by_id("main-content"))[0], notice);
  EXPECT_EQ(status_line(), "浏览器离线 fixture：不会调用桌面命令。");
  EXPECT_EQ(app->state.host_error.peek(), std::nullopt);
}

// Each case builds its own runtime, DOM and port so no state carries over between cases; the
// fixture members go unused.
TEST_F(AppShell, BootstrapOutcomes) {
  struct Case {
    const char* name;
    bool bootstrap_ok;
    bool probe_ok;
    std::optional<std::string> host_error;
    std::string chip;
    std::string chip_class;
    std::string version;
    std::string status_line;
  };
  const std::string probe_failure = "未找到 Pi，请先安装官方 Pi。";
  const std::string bootstrap_failure = "本地数据操作失败，请重试并保留诊断信息。";
  // Worked case 4: bootstrap fails and sets host_error to bootstrap_failure, then the probe fails
  // and its message overwrites it, so host_error ends as probe_failure. In case 2 the probe
  // succeeds and the bootstrap message stays.
  const Case cases[] = {
      {"both succeed", true, true, std::nullopt, "Pi 0.9.1 已探测", "status-chip status-ok",
       "官方 Pi 版本：0.9.1 · /usr/local/bin/pi", "Pi 0.9.1\n路径：/usr/local/bin/pi"},
      {"bootstrap fails, probe succeeds", false, true, bootstrap_failure, "Pi 0.9.1 已探测",
       "status-chip status-ok", "官方 Pi 版本：0.9.1 · /usr/local/bin/pi",
       "Pi 0.9.1\n路径：/usr/local/bin/pi"},
      {"bootstrap succeeds, probe fails", true, false, probe_failure, "Pi 状态：探测失败",
       "status-chip status-pending", "官方 Pi 版本：探测失败", probe_failure},
      {"both fail: the probe's message replaces the first", false, false, probe_failure,
       "Pi 状态：探测失败", "status-chip status-pending", "官方 Pi 版本：探测失败", probe_failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reactive::Runtime case_rt;
    dom::FakeDom case_dom;
    host::ScriptedPort case_port;
    // No set_shell call; the assertions that follow show the port's default lets the desktop path
    // run, with app_bootstrap sent at once.
    auto case_app = shell::start_app(case_rt, case_dom, case_port);
    const auto chips = case_dom.by_class(case_dom.body(), "status-chip");
    // The third chip follows the probe; the version text is the first footer span.
    const Node pi_chip = chips[2];
    const Node version =
        case_dom.children(case_dom.first_by_class(case_dom.body(), "status-bar"))[0];

    // While app_bootstrap is outstanding: probing, and only that one call.
    ASSERT_EQ(case_port.calls().size(), 1u);
    EXPECT_EQ(case_port.calls()[0].command, "app_bootstrap");
    EXPECT_EQ(case_port.calls()[0].args_json, "{}");
    EXPECT_EQ(case_dom.text_content(pi_chip), "Pi 状态：正在探测");
    EXPECT_EQ(case_dom.text_content(version), "官方 Pi 版本：正在探测");
    EXPECT_TRUE(case_app->state.host.peek().is<HostState::Loading>());

    // Either reply to call 0 moves host out of Loading, and either must trigger pi_probe, which is
    // checked right after.
    if (c.bootstrap_ok) {
      case_port.reply_value(0, kSnapshot);
      EXPECT_TRUE(case_app->state.host.peek().is<HostState::Ready>());
    } else {
      case_port.reply_error(0, bootstrap_failure);
      EXPECT_TRUE(case_app->state.host.peek().is<HostState::Failed>());
      EXPECT_EQ(case_app->state.host_error.peek(), bootstrap_failure);
    }
    ASSERT_EQ(case_port.calls().size(), 2u);
    EXPECT_EQ(case_port.calls()[1].command, "pi_probe");
    // The probe request carries a null executable.
    EXPECT_EQ(case_port.calls()[1].args_json, R"({"request":{"executable":null}})");
    if (c.probe_ok) {
      case_port.reply_value(1, kProbe);
    } else {
      case_port.reply_error(1, probe_failure);
    }
    EXPECT_EQ(case_port.calls().size(), 2u);  // nothing else is sent at start
    EXPECT_EQ(case_app->state.host_error.peek(), c.host_error);
    EXPECT_EQ(case_dom.text_content(pi_chip), c.chip);
    EXPECT_EQ(case_dom.attribute(pi_chip, "class"), c.chip_class);
    EXPECT_EQ(case_dom.text_content(version), c.version);
    std::string line;
    case_app->root.run([&] { line = parts::host_status_text(case_app->state); });
    EXPECT_EQ(line, c.status_line);
    // The fixture notice belongs to preview mode only and must be absent on the desktop path.
    EXPECT_EQ(case_dom.first_by_class(case_dom.body(), "fixture-notice"), Node{});
  }
}

// A raw envelope whose value holds nothing but schemaVersion; the shell must fail to read it as a
// snapshot and put its fallback message in host_error.
TEST_F(AppShell, AnUnreadableBootstrapReplyShowsTheFallback) {
  start();
  port.reply(0, R"({"ok":true,"value":{"schemaVersion":65536}})");
  EXPECT_EQ(app->state.host_error.peek(), "无法连接桌面 Host，请重新打开青禾。");
}

// Runs in preview so no host replies are needed; each click flips data-theme on the shell root,
// and the button's text and aria-label switch to offer the other theme.
TEST_F(AppShell, ThemeStartsLightAndTheSwitchFlipsIt) {
  start(false);
  const Node root = dom.first_by_class(dom.body(), "app-shell");
  const Node theme = dom.first_by_class(dom.body(), "theme-button");
  EXPECT_EQ(dom.attribute(root, "data-theme"), "light");
  EXPECT_EQ(dom.text_content(theme), "深色");
  EXPECT_EQ(dom.attribute(theme, "aria-label"), "切换到深色外观");
  EXPECT_EQ(dom.attribute(theme, "type"), "button");
  dom.click(theme);
  EXPECT_EQ(dom.attribute(root, "data-theme"), "dark");
  EXPECT_EQ(dom.text_content(theme), "浅色");
  EXPECT_EQ(dom.attribute(theme, "aria-label"), "切换到浅色外观");
  dom.click(theme);
  EXPECT_EQ(dom.attribute(root, "data-theme"), "light");
}

// Node counts are recorded after Settings is first shown, then every page is visited and Settings
// shown again; equal counts at the end mean each page's DOM nodes and reactive nodes were disposed
// with its scope.
TEST_F(AppShell, ExactlyOneNavigationItemIsActiveAndPagesSwapInTheirOwnScope) {
  start(false);
  // Also checks on every nav item that aria-current is present exactly when the item has the
  // active class.
  const auto active = [&] {
    std::vector<std::string> out;
    for (Node b : dom.by_class(dom.body(), "nav-item")) {
      if (dom.has_class(b, "active")) out.push_back(dom.text_content(b));
      EXPECT_EQ(dom.attribute(b, "aria-current").has_value(), dom.has_class(b, "active"));
    }
    return out;
  };
  const auto heading = [&] {
    return dom.text_content(dom.first_by_tag(dom.by_id("main-content"), "h1"));
  };
  // The workspace page opens with its left column's heading.
  const auto page_heading = [](const PageInfo& info) -> std::string {
    // Workspace is the only page whose first h1 differs from its nav label.
    return info.label == std::string_view("工作台") ? "项目与会话" : std::string(info.label);
  };
  EXPECT_EQ(active(), (std::vector<std::string>{"台工作台"}));
  EXPECT_EQ(dom.attribute(nav("工作台"), "aria-current"), "page");
  EXPECT_EQ(heading(), "项目与会话");
  const Node old_heading = dom.first_by_tag(dom.by_id("main-content"), "h1");

  dom.click(nav("设置"));
  EXPECT_EQ(active(), (std::vector<std::string>{"设设置"}));
  EXPECT_EQ(heading(), "设置");
  EXPECT_FALSE(dom.exists(old_heading));  // the old page's nodes are gone
  // Taken after Settings has been shown once, so the final return to Settings should reproduce
  // these counts exactly.
  const std::size_t nodes = dom.live_nodes();
  const std::size_t graph = rt.live_nodes();
  dom.click(nav("设置"));  // already current: shown afresh, still the one active item
  EXPECT_EQ(active(), (std::vector<std::string>{"设设置"}));
  for (const PageInfo& info : k_pages) {
    dom.click(nav(info.label));
    EXPECT_EQ(active().size(), 1u);
    EXPECT_EQ(heading(), page_heading(info));
  }
  dom.click(nav("设置"));
  // Going round every page and back leaves nothing behind.
  EXPECT_EQ(dom.live_nodes(), nodes);
  EXPECT_EQ(rt.live_nodes(), graph);
  EXPECT_EQ(app->current_page.peek(), Page::Settings);
}

// The alert is built into a fresh div inside the root scope. A failed call 0 sets host_error,
// which makes the alert appear, and clearing host_error removes it again.
TEST_F(AppShell, HostErrorAlertShowsOnlyWhileThereIsAMessage) {
  start();
  Node area;
  app->root.run([&] {
    area = app->ui.element({dom.body()}, "div");
    parts::host_error_alert(app->shell, {area});
  });
  EXPECT_EQ(dom.first_by_class(area, "host-error"), Node{});
  port.reply_error(0, "第一条消息。");
  const Node alert = dom.first_by_class(area, "host-error");
  ASSERT_TRUE(alert);
  EXPECT_EQ(dom.attribute(alert, "role"), "alert");
  EXPECT_EQ(dom.text_content(alert), "第一条消息。");
  app->state.host_error.set(std::nullopt);
  EXPECT_EQ(dom.first_by_class(area, "host-error"), Node{});
}

// Pure functions, so no app or runtime is needed. Browser preview overrides the chip and status
// line, yet the version text still follows the probe, as the fourth case shows with version 1.0 at
// path /p.
TEST(StatusTexts, StatusTextsForEveryProbeState) {
  using P = PiProbeState;
  struct Case {
    const char* name;
    BridgeMode mode;
    PiProbeState probe;
    std::string chip;
    std::string version;
    std::string line;
  };
  const Case cases[] = {
      {"not probed", BridgeMode::Undecided, P{P::NotProbed{}}, "Pi 状态：正在探测",
       "官方 Pi 版本：尚未获取 · 配置：尚未获取", "尚未连接桌面 Host。"},
      {"probing", BridgeMode::Desktop, P{P::Probing{}}, "Pi 状态：正在探测",
       "官方 Pi 版本：正在探测", "正在只读探测 Pi。"},
      {"preview state in desktop mode", BridgeMode::Desktop, P{P::Preview{}},
       "Pi 状态：浏览器离线预览", "官方 Pi 版本：尚未获取 · 配置：尚未获取", "尚未连接桌面 Host。"},
      {"browser preview wins over a probe", BridgeMode::BrowserPreview, P{P::Probed{{"/p", "1.0"}}},
       "Pi 状态：浏览器离线预览", "官方 Pi 版本：1.0 · /p",
       "浏览器离线 fixture：不会调用桌面命令。"},
      {"failed", BridgeMode::Desktop, P{P::Failed{"找不到。"}}, "Pi 状态：探测失败",
       "官方 Pi 版本：探测失败", "找不到。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parts::pi_chip_text(c.mode, c.probe), c.chip);
    EXPECT_EQ(parts::pi_version_text(c.probe), c.version);
    EXPECT_EQ(parts::host_status_line(c.mode, c.probe), c.line);
  }
}

}  // namespace
}  // namespace zuvo::desktop_ui::app
