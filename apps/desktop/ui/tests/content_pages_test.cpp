/*
 * Renders each content page into a FakeDom under a reactive root scope and checks what the user
 * sees. The tests cover heading order, the shared eyebrow and polite empty state, which buttons
 * are disabled, the account page's placeholders, the catalogue status line and that search and
 * board clicks change nothing. Pages are built through show so the root scope owns everything they
 * create. TearDown then disposes that root and requires that the runtime recorded no error and
 * that no DOM listener remains, so every test also checks cleanup.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "components/pages/content_pages.hpp"
#include "dom/ui.hpp"
#include "reactive/runtime.hpp"
#include "support/fake_dom.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

using dom::Node;

// Declaration order matters: rt and dom come before ui and root, so ui can be built from both and
// root is a scope of rt. Members are destroyed in reverse order, so root goes first.
class ContentPagesView : public ::testing::Test {
 protected:
  void TearDown() override {
    // Disposing first releases the page's effects and listeners, so the count checked below
    // measures only what the page failed to release.
    root.dispose();
    EXPECT_EQ(rt.take_error(), std::nullopt);
    EXPECT_EQ(dom.live_listeners(), 0u);
  }

  Node show(const std::function<Node(dom::Place)>& build) {
    Node page;
    // Building inside root.run makes every effect and listener the page creates belong to root,
    // which is what lets a single dispose clear them.
    root.run([&] { page = build({dom.body()}); });
    return page;
  }

  // Collects the text content of each matching element under root_node, in the order by_tag
  // returns them.
  std::vector<std::string> texts(Node root_node, std::string_view tag) {
    std::vector<std::string> out;
    for (Node n : dom.by_tag(root_node, tag)) out.push_back(dom.text_content(n));
    return out;
  }

  reactive::Runtime rt;
  dom::FakeDom dom;
  dom::Ui ui{rt, dom};
  reactive::Scope root = rt.root_scope();
};

TEST_F(ContentPagesView, HeadingsEmptyStatesAndActionButtons) {
  struct Case {
    const char* name;
    std::function<Node(dom::Ui&, dom::Place)> build;
    // Built from the h1 texts followed by the h2 texts, so a page with several h1 elements would
    // list them all first.
    std::vector<std::string> headings;  // h1 and every h2, in document order
    std::vector<std::string> disabled_buttons;
  };
  const Case cases[] = {
      {"找插件",
       [](dom::Ui& ui, dom::Place at) { return build_plugins_page(ui, at, [] { return false; }); },
       {"找插件", "适合新手", "暂无可展示的目录数据"},
       {}},
      {"能力市场",
       [](dom::Ui& ui, dom::Place at) { return build_market_page(ui, at); },
       {"能力市场", "暂无可运行的能力", "运行前准备"},
       {"桌面后端未连接，操作暂不可用"}},
      {"任务",
       [](dom::Ui& ui, dom::Place at) { return build_tasks_page(ui, at); },
       {"任务", "还没有任务"},
       {}},
      {"账户",
       [](dom::Ui& ui, dom::Place at) { return build_account_page(ui, at); },
       {"账户", "当前仅本地使用"},
       {"登录青禾账号"}},
  };
  for (const Case& c : cases) {
    // Each builder gets the fixture's ui and the body as its place. The plugins page also takes a
    // getter that always reports false here, so the preview wording is used.
    const Node page = show([&](dom::Place at) { return c.build(ui, at); });
    EXPECT_TRUE(dom.has_class(page, "content-page")) << c.name;
    EXPECT_EQ(dom.text_content(dom.first_by_class(page, "eyebrow")), "可以使用") << c.name;
    std::vector<std::string> headings = texts(page, "h1");
    for (const std::string& h2 : texts(page, "h2")) headings.push_back(h2);
    EXPECT_EQ(headings, c.headings) << c.name;
    const Node empty = dom.first_by_class(page, "empty-state");
    EXPECT_EQ(dom.attribute(empty, "aria-live"), "polite") << c.name;
    EXPECT_EQ(dom.text_content(dom.first_by_class(empty, "empty-illustration")), "青") << c.name;
    std::vector<std::string> disabled;
    for (Node b : dom.by_tag(page, "button")) {
      if (dom.disabled(b)) disabled.push_back(dom.text_content(b));
    }
    EXPECT_EQ(disabled, c.disabled_buttons) << c.name;
    // A fresh root per case releases the previous page's nodes and listeners before the next page
    // is built. TearDown then disposes the last root.
    root.dispose();
    root = rt.root_scope();
  }
}

TEST_F(ContentPagesView, AccountShowsNoFigures) {
  const Node page = show([&](dom::Place at) { return build_account_page(ui, at); });
  // The three label spans plus the illustration's span make four. Each value is a placeholder
  // strong element, so no figure is shown.
  EXPECT_EQ(texts(page, "span").size(), 4u);  // three labels and the illustration
  EXPECT_EQ(texts(page, "strong"), (std::vector<std::string>{"尚未获取", "尚未获取", "尚未获取"}));
  EXPECT_EQ(dom.text_content(dom.first_by_class(page, "notice-card")),
            "不登录也可以继续使用本地 Pi。登录后可使用积分、跨设备账号和平台能力。");
}

// The desktop flag is a signal read through the page's getter, so setting it re-runs the status
// line. The line switches to the not-configured text once the flag is true and keeps that text
// after the flag goes back to false.
TEST_F(ContentPagesView, CatalogueStatusSaysNotConfiguredOnlyInTheDesktopShell) {
  auto desktop = rt.signal(false);
  const Node page = show([&](dom::Place at) {
    return build_plugins_page(ui, at, [desktop] { return desktop.get(); });
  });
  // The status line is taken as the first span of the first section-heading element. at(0) throws
  // if there is no such span.
  const Node status = dom.by_tag(dom.first_by_class(page, "section-heading"), "span").at(0);
  EXPECT_EQ(dom.text_content(status), "尚未读取云端插件目录。");
  desktop.set(true);
  EXPECT_EQ(dom.text_content(status), "尚未配置云端目录；本地 Pi 功能不受影响。");
  desktop.set(false);
  EXPECT_EQ(dom.text_content(status), "尚未配置云端目录；本地 Pi 功能不受影响。");
}

// Typing into the search field and clicking the trend board must leave the whole page text
// unchanged. The selected class must stay on the overall board button.
TEST_F(ContentPagesView, SearchAndBoardsChangeNothing) {
  const Node page =
      show([&](dom::Place at) { return build_plugins_page(ui, at, [] { return true; }); });
  const std::string before = dom.text_content(page);
  dom.input(dom.first_by_tag(page, "input"), "git");
  dom.click(dom.first_by_text(page, "button", "趋势榜"));
  EXPECT_EQ(dom.text_content(page), before);
  EXPECT_TRUE(dom.has_class(dom.first_by_text(page, "button", "综合榜"), "selected"));
  EXPECT_FALSE(dom.has_class(dom.first_by_text(page, "button", "趋势榜"), "selected"));
}

}  // namespace
}  // namespace zuvo::desktop_ui::pages
