/*
 * Drives the settings page on an in-memory document, with a ScriptedPort playing the host. Tests
 * click, type and fire change events. They answer recorded calls by index with `reply_value` or
 * `reply_error`, then check status lines, select options and disabled states. The fixture builds
 * the page in a child scope of the root and passes getters for the `pi_ready` and `project`
 * signals, so flipping a signal updates the controls. `show` throws the old page scope away and
 * builds afresh. The last test reaches the page through the shell's navigation and its shared
 * application state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/pages/settings_page.hpp"
#include "components/shell/start.hpp"
#include "dom/ui.hpp"
#include "reactive/runtime.hpp"
#include "support/fake_dom.hpp"
#include "support/scripted_port.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

using dom::Node;

// The settings page on the in-memory document, with the test playing the host.
class SettingsPageView : public ::testing::Test {
 protected:
  void SetUp() override { show(); }
  void TearDown() override {
    root.dispose();
    // Any reactive error left pending by the test fails it here.
    EXPECT_EQ(rt.take_error(), std::nullopt);
  }

  void show() {
    // The previous page scope is disposed before the new one is made, so the old page's effects
    // and listeners stop.
    page.dispose();
    page = root.child();
    page.run([&] {
      // The getters hold copies of the signal handles and read them with `get`, so the page's
      // effects track `pi_ready` and `project`.
      build_settings_page(ui, port, {dom.body()},
                          {[pi_ready = pi_ready] { return pi_ready.get(); },
                           [project = project] { return project.get(); }});
    });
  }

  Node button(std::string_view text) { return dom.first_by_text(dom.body(), "button", text); }
  Node select(std::size_t n) { return dom.by_tag(dom.body(), "select").at(n); }
  Node name_field() { return dom.first_by_tag(dom.body(), "input"); }
  // The status lines: Pi's in the first card, the packages' in the third.
  std::string pi_status() {
    return dom.text_content(dom.by_class(dom.body(), "control-hint").at(0));
  }
  std::string package_status() {
    return dom.text_content(dom.by_class(dom.body(), "control-hint").at(1));
  }
  std::vector<std::string> model_options() {
    std::vector<std::string> out;
    // Each option is shown as value=text; "?" would mark an option with no value attribute.
    for (Node option : dom.by_tag(select(0), "option")) {
      out.push_back(dom.attribute(option, "value").value_or("?") + "=" + dom.text_content(option));
    }
    return out;
  }
  // The page reacts to the change event, so the value is set first and then the event is fired.
  void choose(Node select_node, std::string_view value) {
    dom.set_value(select_node, value);
    dom::Event event;
    event.type = "change";
    dom.fire(select_node, event);
  }
  std::string last_args() { return port.calls().back().args_json; }

  // Refreshes with Pi answering get_state and get_available_models successfully.
  void refresh_with_models() {
    // The click sends get_state. Replying to the last call triggers get_available_models, which
    // then becomes the last call and is answered in turn.
    dom.click(button("刷新 Pi 状态"));
    port.reply_value(port.calls().size() - 1,
                     R"({"success":true,"data":{"model":{"id":"m1"},"thinkingLevel":"low"}})");
    port.reply_value(port.calls().size() - 1,
                     R"({"success":true,"data":{"models":[
                          {"provider":"anthropic","id":"sonnet","name":"Claude Sonnet"},
                          {"id":"no-provider"},
                          {"provider":"openai","id":"gpt-5"}]}})");
  }

  reactive::Runtime rt;
  dom::FakeDom dom;
  dom::Ui ui{rt, dom};
  host::ScriptedPort port;
  reactive::Scope root = rt.root_scope();
  // Both signals are created inside `root.run`, so the root scope owns them and they outlive each
  // page.
  reactive::Signal<bool> pi_ready = [this] {
    reactive::Signal<bool> s;
    root.run([&] { s = rt.signal(true); });
    return s;
  }();
  reactive::Signal<std::optional<std::string>> project = [this] {
    reactive::Signal<std::optional<std::string>> s;
    root.run([&] { s = rt.signal(std::optional<std::string>("/home/u/项目 一")); });
    return s;
  }();
  reactive::Scope page;
};

TEST_F(SettingsPageView, ShowsSixCardsWithTheirInitialTexts) {
  std::vector<std::string> titles;
  for (Node card : dom.by_class(dom.body(), "settings-card")) {
    titles.push_back(dom.text_content(dom.first_by_tag(card, "h2")));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Pi 与自动更新", "模型服务", "插件", "外观",
                                              "安全与隐私", "诊断与关于"}));
  EXPECT_EQ(pi_status(), "启动 Pi 后可读取模型与会话状态。");
  EXPECT_EQ(package_status(), "选择项目后可对账官方 Pi Package。");
  EXPECT_EQ(model_options(), std::vector<std::string>{"=选择模型"});
  EXPECT_EQ(dom.attribute(name_field(), "maxlength"), "200");
  for (const char* always : {"检查官方 Pi 更新", "检查青禾更新", "逐项查看插件变化"}) {
    EXPECT_TRUE(dom.disabled(button(always))) << always;
  }
  EXPECT_TRUE(port.calls().empty());
}

// Replying to get_state, even with an error, is what sends the models request. After a failed
// get_state, the models reply leaves the select with only its placeholder.
TEST_F(SettingsPageView, RefreshAsksStateThenModelsAndFillsTheModelSelect) {
  dom.click(button("刷新 Pi 状态"));
  ASSERT_EQ(port.calls().size(), 1u);
  EXPECT_EQ(port.calls()[0].command, "pi_command");
  EXPECT_EQ(port.calls()[0].args_json, R"({"request":{"type":"get_state"}})");
  EXPECT_EQ(pi_status(), "正在读取官方 Pi 状态。");
  // One busy flag for the whole page.
  EXPECT_TRUE(dom.disabled(button("刷新 Pi 状态")));
  EXPECT_TRUE(dom.disabled(button("检查已安装 Package")));

  // A failed get_state still asks for the models; its text wins.
  port.reply_error(0, "Pi 尚未启动，无法执行此操作。");
  ASSERT_EQ(port.calls().size(), 2u);
  EXPECT_EQ(port.calls()[1].args_json, R"({"request":{"type":"get_available_models"}})");
  port.reply_value(1, R"({"success":true,"data":{"models":[{"provider":"p","id":"m"}]}})");
  EXPECT_EQ(pi_status(), "Pi 尚未启动，无法执行此操作。");
  EXPECT_EQ(model_options(), std::vector<std::string>{"=选择模型"});
  EXPECT_FALSE(dom.disabled(button("刷新 Pi 状态")));

  refresh_with_models();
  EXPECT_EQ(pi_status(), "当前模型：m1；思考等级：low；会话：未命名会话");
  // Option values are indices into the kept models. The entry without a provider is skipped, and
  // gpt-5, having no name, is shown by its id.
  EXPECT_EQ(model_options(), (std::vector<std::string>{"=选择模型", "0=Claude Sonnet", "1=gpt-5"}));
  EXPECT_FALSE(dom.disabled(select(0)));
}

TEST_F(SettingsPageView, ModelAndThinkingLevelChoicesSendTheirCommands) {
  refresh_with_models();
  const std::size_t before = port.calls().size();
  choose(select(0), "");   // "选择模型"
  // Neither the placeholder's empty value nor index 2, past the two models, sends a command.
  choose(select(0), "2");  // past the end
  EXPECT_EQ(port.calls().size(), before);

  choose(select(0), "1");
  ASSERT_EQ(port.calls().size(), before + 1);
  EXPECT_EQ(last_args(),
            R"({"request":{"model_id":"gpt-5","provider":"openai","type":"set_model"}})");
  // The select stays disabled until the reply comes. A reply with success false shows its error
  // text and enables the select again.
  EXPECT_TRUE(dom.disabled(select(0)));
  port.reply_value(before, R"({"success":false,"error":"Model not available"})");
  EXPECT_EQ(pi_status(), "Model not available");
  EXPECT_FALSE(dom.disabled(select(0)));

  choose(select(1), "");  // "保持当前设置"
  EXPECT_EQ(port.calls().size(), before + 1);
  choose(select(1), "xhigh");
  EXPECT_EQ(last_args(), R"({"request":{"level":"xhigh","type":"set_thinking_level"}})");
  port.reply_value(before + 1, R"({"success":true})");
  EXPECT_EQ(pi_status(), "思考等级已更新。");
}

TEST_F(SettingsPageView, SessionNameIsSentAsTypedAndABlankNameCannotBeSaved) {
  EXPECT_TRUE(dom.disabled(button("保存会话名称")));
  // A name made only of ASCII and ideographic spaces still counts as blank; a real name is sent
  // untrimmed.
  dom.input(name_field(), " \u3000 ");
  EXPECT_TRUE(dom.disabled(button("保存会话名称")));
  dom.input(name_field(), "  周报 草稿 ");
  ASSERT_FALSE(dom.disabled(button("保存会话名称")));
  dom.click(button("保存会话名称"));
  EXPECT_EQ(last_args(), R"({"request":{"name":"  周报 草稿 ","type":"set_session_name"}})");
  port.reply_value(0, R"({"success":true})");
  EXPECT_EQ(pi_status(), "会话名称已保存。");
}

TEST_F(SettingsPageView, WithPiStoppedOnlyAFilledModelSelectStaysUsable) {
  refresh_with_models();
  dom.input(name_field(), "名");
  // With Pi stopped, refresh, thinking and save are disabled, but the filled model select and the
  // name field stay usable.
  pi_ready.set(false);
  EXPECT_TRUE(dom.disabled(button("刷新 Pi 状态")));
  EXPECT_TRUE(dom.disabled(select(1)));
  EXPECT_TRUE(dom.disabled(button("保存会话名称")));
  EXPECT_FALSE(dom.disabled(select(0)));
  EXPECT_FALSE(dom.disabled(name_field()));
}

TEST_F(SettingsPageView, PackageCheckSendsTheSharedProfileOfTheOpenProject) {
  dom.click(button("检查已安装 Package"));
  ASSERT_EQ(port.calls().size(), 1u);
  EXPECT_EQ(port.calls()[0].command, "package_reconcile");
  EXPECT_EQ(port.calls()[0].args_json,
            R"({"request":{"profile":{"id":"shared","kind":"shared","project_trusted":false,)"
            R"("working_directory":"/home/u/项目 一"}}})");
  EXPECT_EQ(package_status(), "正在通过官方 Pi CLI 对账 Package。");
  // The status reports the reply's piVersion and the count of its entries.
  port.reply_value(0, R"({"profileId":"shared","piVersion":"0.9.1","entries":[]})");
  EXPECT_EQ(package_status(), "官方 Pi 0.9.1 已对账 0 个 Package");

  // Clearing the project disables the package button.
  project.set(std::nullopt);
  EXPECT_TRUE(dom.disabled(button("检查已安装 Package")));
}

TEST_F(SettingsPageView, LeavingMidCallDropsTheReplyAndShowingAgainStartsAfresh) {
  refresh_with_models();
  dom.input(name_field(), "草稿");
  dom.click(button("检查已安装 Package"));
  // `outstanding` is the index of the package call, because the disabled refresh button recorded
  // no call.
  dom.click(button("刷新 Pi 状态"));  // disabled while busy: nothing sent
  const std::size_t outstanding = port.calls().size() - 1;

  page.dispose();
  EXPECT_TRUE(dom.by_class(dom.body(), "content-page").empty());
  // Disposing removes the page and all its listeners, so the late reply changes nothing.
  EXPECT_EQ(dom.live_listeners(), 0u);
  port.reply_value(outstanding, R"({"piVersion":"1","entries":[{"source":"npm:x"}]})");
  EXPECT_TRUE(dom.by_class(dom.body(), "content-page").empty());

  // A new page starts from its initial texts and is no longer busy.
  show();
  EXPECT_EQ(pi_status(), "启动 Pi 后可读取模型与会话状态。");
  EXPECT_EQ(package_status(), "选择项目后可对账官方 Pi Package。");
  EXPECT_EQ(model_options(), std::vector<std::string>{"=选择模型"});
  EXPECT_TRUE(dom.disabled(button("保存会话名称")));
  EXPECT_FALSE(dom.disabled(button("刷新 Pi 状态")));
}

// The page as the shell shows it, reading the shared application state.
TEST(SettingsPageInShell, FollowsTheAppStateAndAnotherClickOnItsEntryStartsAfresh) {
  reactive::Runtime rt;
  dom::FakeDom dom;
  host::ScriptedPort port;
  port.set_shell(false);
  auto app = shell::start_app(rt, dom, port);
  // The navigation entry is the nav item whose text ends with "设置"; an empty Node is returned if
  // none matches.
  const auto nav = [&] {
    for (Node b : dom.by_class(dom.body(), "nav-item")) {
      if (dom.text_content(b).ends_with("设置")) return b;
    }
    return Node{};
  };
  const auto button = [&](std::string_view text) {
    return dom.first_by_text(dom.body(), "button", text);
  };
  dom.click(nav());
  EXPECT_TRUE(dom.disabled(button("刷新 Pi 状态")));        // Pi stopped
  EXPECT_TRUE(dom.disabled(button("检查已安装 Package")));  // no project

  // Setting the shared state to Ready and a project enables the page's controls through its
  // getters.
  app->state.run_state.set(app::PiRunState::Ready{.idle = true, .epoch = "e", .token = 1});
  app->state.project.set(host::ProjectDto{"project_1", "/srv/项目", "项目", std::nullopt});
  EXPECT_FALSE(dom.disabled(button("刷新 Pi 状态")));
  dom.input(dom.first_by_tag(dom.body(), "input"), "草稿");
  EXPECT_FALSE(dom.disabled(button("保存会话名称")));
  dom.click(button("检查已安装 Package"));
  ASSERT_EQ(port.calls().size(), 1u);
  EXPECT_EQ(port.calls()[0].args_json,
            R"({"request":{"profile":{"id":"shared","kind":"shared","project_trusted":false,)"
            R"("working_directory":"/srv/项目"}}})");

  // Clicking the entry again rebuilds the page. The typed name is cleared, the package status
  // resets, and the package button is enabled because the new page is not busy.
  dom.click(nav());
  EXPECT_EQ(dom.value(dom.first_by_tag(dom.body(), "input")), "");
  EXPECT_TRUE(dom.disabled(button("保存会话名称")));
  EXPECT_EQ(dom.text_content(dom.by_class(dom.body(), "control-hint").at(1)),
            "选择项目后可对账官方 Pi Package。");
  EXPECT_FALSE(dom.disabled(button("检查已安装 Package")));  // not busy any more
  // The reply to the first page's call leaves the new page's status unchanged.
  port.reply_value(0, R"({"piVersion":"1","entries":[]})");  // the old page's reply
  EXPECT_EQ(dom.text_content(dom.by_class(dom.body(), "control-hint").at(1)),
            "选择项目后可对账官方 Pi Package。");
  EXPECT_EQ(rt.take_error(), std::nullopt);
}

}  // namespace
}  // namespace zuvo::desktop_ui::pages
