/*
 * Tests the settings page's state transitions. begin_refresh, begin_command and
 * begin_package_check mark SettingsValues busy before a host call, and the matching finish
 * function turns the call's outcome into status text and clears busy again. The helpers build
 * outcomes of three shapes: a failed call carrying only a message, a reply with success, data and
 * error members, and a package reconcile reply. Each case starts from fresh SettingsValues, so no
 * state carries over between rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "components/pages/settings_values.hpp"

namespace zuvo::desktop_ui::pages {
namespace {

using Outcome = host::Reply<host::CommandResponse>;
using Reconciled = host::Reply<host::PackageReconcileDto>;

// A host call that failed before Pi answered; core::err wraps the message as the error side of the
// Reply.
Outcome failed(const char* message) { return core::err(std::string(message)); }

// A successful reconcile reply with the given Pi version and one entry per source, in the order
// given.
Reconciled reconciled(const char* version, const std::vector<std::string>& sources) {
  host::PackageReconcileDto reply{version, {}};
  for (const std::string& source : sources) reply.entries.push_back({source});
  return reply;
}

// A reply that Pi did answer. data is parsed from JSON text and error is set only when given, so
// passing {} for data leaves data unset while error is still set.
Outcome replied(bool success, std::optional<const char*> data = std::nullopt,
                std::optional<const char*> error = std::nullopt) {
  host::CommandResponse reply;
  reply.success = success;
  if (data) reply.data = nlohmann::json::parse(*data);
  if (error) reply.error = *error;
  return reply;
}

const char* const k_state = R"({"model":{"id":"sonnet"},"thinkingLevel":"low","sessionName":"s"})";
const char* const k_models =
    R"({"models":[{"provider":"p","id":"m1"},{"provider":"p","id":"m2"}]})";
// A stale list put in place before each refresh, so a case can see whether finish_refresh kept it
// or replaced it.
const std::vector<ModelOption> k_earlier{{"old", "old", "old"}};

// The cases fix the status precedence. A failed first call's message wins, then a failed second
// call's message, then the first reply's error member (even on a successful first reply), then the
// second reply's error, then a fixed fallback. A fully successful pair shows the state summary
// instead. For example, a refused first with error "state refused" and a failed second with
// "transport" shows "transport".
TEST(SettingsRefresh, StatusAndModelListFromBothReplies) {
  struct Case {
    const char* name;
    Outcome state;
    Outcome models;
    std::string status;
    std::vector<ModelOption> list;  // the earlier list stays unless both succeed
  };
  // This is what read_model_options yields for k_models. It replaces k_earlier only when both
  // replies succeed, and two successes without data clear the list.
  const std::vector<ModelOption> fresh{{"p", "m1", "m1"}, {"p", "m2", "m2"}};
  const Case cases[] = {
      {"both succeed", replied(true, k_state), replied(true, k_models),
       "当前模型：sonnet；思考等级：low；会话：s", fresh},
      {"both succeed without data",
       replied(true),
       replied(true),
       "当前模型：未选择模型；思考等级：未知；会话：未命名会话",
       {}},
      {"first call failed wins over everything", failed("Pi 尚未启动，无法执行此操作。"),
       failed("second"), "Pi 尚未启动，无法执行此操作。", k_earlier},
      {"second call failed", replied(true, k_state), failed("无法连接桌面 Host，请重新打开青禾。"),
       "无法连接桌面 Host，请重新打开青禾。", k_earlier},
      {"second call failed after a refused first", replied(false, {}, "state refused"),
       failed("transport"), "transport", k_earlier},
      {"first refused with error", replied(false, {}, "state refused"),
       replied(false, {}, "models refused"), "state refused", k_earlier},
      {"first refused without error takes the second's error", replied(false),
       replied(false, {}, "models refused"), "models refused", k_earlier},
      {"first succeeded with an error member, second refused", replied(true, k_state, "odd"),
       replied(false, {}, "models refused"), "odd", k_earlier},
      {"second refused without error", replied(true, k_state), replied(false),
       "Pi 未返回可用的模型状态。", k_earlier},
      {"both refused without error", replied(false), replied(false), "Pi 未返回可用的模型状态。",
       k_earlier},
  };
  for (const Case& c : cases) {
    SettingsValues values;
    values.models = k_earlier;
    // begin_refresh must run first: it sets busy and the reading text, which finish_refresh then
    // overwrites.
    begin_refresh(values);
    EXPECT_TRUE(values.busy) << c.name;
    EXPECT_EQ(values.pi_status, "正在读取官方 Pi 状态。") << c.name;
    finish_refresh(values, c.state, c.models);
    EXPECT_EQ(values.pi_status, c.status) << c.name;
    EXPECT_EQ(values.models, c.list) << c.name;
    EXPECT_FALSE(values.busy) << c.name;
  }
}

// finish_command shows the caller's success text whenever Pi accepted, ignoring any error member.
// A refusal shows Pi's error even when that error is empty; the fixed fallback appears only when
// error is absent.
TEST(SettingsCommand, ResultTextFromTheOutcome) {
  struct Case {
    const char* name;
    Outcome outcome;
    std::string expected;
  };
  const Case cases[] = {
      {"accepted", replied(true), "模型已切换。"},
      {"accepted with an error member", replied(true, {}, "ignored"), "模型已切换。"},
      {"refused with Pi's error", replied(false, {}, "Model not found"), "Model not found"},
      {"refused with an empty error", replied(false, {}, ""), ""},
      {"refused without error", replied(false), "Pi 未接受该设置。"},
      {"call failed", failed("桌面 Host 调用失败，请重试。"), "桌面 Host 调用失败，请重试。"},
  };
  for (const Case& c : cases) {
    SettingsValues values;
    // begin_command sets busy but leaves pi_status at its initial text.
    begin_command(values);
    EXPECT_TRUE(values.busy) << c.name;
    EXPECT_EQ(values.pi_status, "启动 Pi 后可读取模型与会话状态。") << c.name;
    finish_command(values, c.outcome, "模型已切换。");
    EXPECT_EQ(values.pi_status, c.expected) << c.name;
    EXPECT_FALSE(values.busy) << c.name;
  }
}

// The status text names the version and the entry count in decimal. Only when there are entries
// does a colon follow, then the sources joined with 、 in reply order.
TEST(SettingsPackages, StatusTextFromTheReconcile) {
  struct Case {
    const char* name;
    Reconciled outcome;
    std::string expected;
  };
  const Case cases[] = {
      {"no entries ends with the word Package", reconciled("0.9.1", {}),
       "官方 Pi 0.9.1 已对账 0 个 Package"},
      {"one entry", reconciled("0.9.1", {"npm:@acme/tools"}),
       "官方 Pi 0.9.1 已对账 1 个 Package：npm:@acme/tools"},
      {"several entries in reply order",
       reconciled("1.2.0", {"npm:b", "git:github.com/a/x", "npm:a"}),
       "官方 Pi 1.2.0 已对账 3 个 Package：npm:b、git:github.com/a/x、npm:a"},
      {"twelve entries are counted in decimal", reconciled("1", std::vector<std::string>(12, "s")),
       "官方 Pi 1 已对账 12 个 Package：s、s、s、s、s、s、s、s、s、s、s、s"},
      {"call failed", core::err(std::string("未找到可执行的官方 Pi。")), "未找到可执行的官方 Pi。"},
  };
  for (const Case& c : cases) {
    SettingsValues values;
    // begin_package_check returns true once it has started a check, which needs a project.
    ASSERT_TRUE(begin_package_check(values, /*has_project=*/true)) << c.name;
    EXPECT_TRUE(values.busy) << c.name;
    EXPECT_EQ(values.package_status, "正在通过官方 Pi CLI 对账 Package。") << c.name;
    finish_package_check(values, c.outcome);
    EXPECT_EQ(values.package_status, c.expected) << c.name;
    EXPECT_FALSE(values.busy) << c.name;
  }
}

// Without a project, begin_package_check returns false, sets the open-a-project text and leaves
// busy false.
TEST(SettingsPackages, NoProjectSendsNothingAndSaysSo) {
  SettingsValues values;
  EXPECT_FALSE(begin_package_check(values, /*has_project=*/false));
  EXPECT_EQ(values.package_status, "请先打开项目。");
  EXPECT_FALSE(values.busy);
}

// A default SettingsValues already holds both initial status texts, an empty model list and an
// empty session name, and it is not busy.
TEST(SettingsValuesInitial, FreshValuesShowTheInitialTexts) {
  const SettingsValues values;
  EXPECT_EQ(values.pi_status, "启动 Pi 后可读取模型与会话状态。");
  EXPECT_EQ(values.package_status, "选择项目后可对账官方 Pi Package。");
  EXPECT_TRUE(values.models.empty());
  EXPECT_TRUE(values.session_name.empty());
  EXPECT_FALSE(values.busy);
}

}  // namespace
}  // namespace zuvo::desktop_ui::pages
