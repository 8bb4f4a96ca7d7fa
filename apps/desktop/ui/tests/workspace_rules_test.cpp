/*
 * Table-driven checks of the workspace's pure rules: which controls each Pi run state allows,
 * which start paths count as rooted, which runtime label and badge a state shows, how the resource
 * panel's text and items change after each show call, and which trust hint the checkbox gives.
 * Each test walks an array of named cases under SCOPED_TRACE, so a failure names its row. No state
 * is shared between tests, and every resource case starts from a fresh panel.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/parts/status_texts.hpp"
#include "components/workspace/resource_panel.hpp"
#include "components/workspace/start_path.hpp"
#include "components/workspace/workspace_rules.hpp"
#include "components/workspace/workspace_texts.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

using app::PiRunState;

using Ready = PiRunState::Ready;
using Stopping = PiRunState::Stopping;
using Starting = PiRunState::Starting;
using Stopped = PiRunState::Stopped;

// Shared by every Ready and Stopping case below; none of these rules is expected to change with
// its value.
const std::string k_epoch = "e";

TEST(WorkspaceRules, ButtonsAreEnabledOnlyInTheirStates) {
  struct Case {
    const char* name;
    PiRunState run;
    bool blocked;
    bool start, stop, abort, send;
  };
  // By the rows' names, Ready's first flag means idle and its second means an abort was requested.
  // `blocked` only affects send: the "stream is blocked" row differs from "ready and idle" in the
  // send column alone.
  const Case cases[] = {
      {"stopped", Stopped{}, false, true, false, false, false},
      {"starting", Starting{1}, false, false, false, false, false},
      {"ready and idle", Ready{true, false, k_epoch, 1}, false, false, true, true, true},
      {"ready and busy: abort still allowed", Ready{false, false, k_epoch, 1}, false, false, true,
       true, false},
      {"abort under way", Ready{true, true, k_epoch, 1}, false, false, true, false, false},
      {"ready but the stream is blocked", Ready{true, false, k_epoch, 1}, true, false, true, true,
       false},
      {"stopping", Stopping{true, k_epoch, 1}, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start is checked with the shell present and an accepted path, so only the run state can
    // disable it.
    EXPECT_EQ(start_enabled(true, c.run, "/home/me/p"), c.start);
    EXPECT_EQ(stop_enabled(c.run), c.stop);
    EXPECT_EQ(abort_enabled(c.run), c.abort);
    EXPECT_EQ(send_condition(c.run, c.blocked), c.send);
    EXPECT_EQ(send_button_enabled(c.run, c.blocked, "hi"), c.send);
    // Text that is only whitespace, including a newline and U+3000 ideographic space, never
    // enables sending, whatever the state.
    EXPECT_FALSE(send_button_enabled(c.run, c.blocked, " \n\u3000"));
  }
}

TEST(WorkspaceRules, StartNeedsTheDesktopShellAndAnAcceptedPath) {
  EXPECT_FALSE(start_enabled(false, Stopped{}, "/home/me/p"));
  // Surrounding ASCII and ideographic spaces are trimmed before the path is checked.
  EXPECT_TRUE(start_enabled(true, Stopped{}, "  /home/me/p \u3000"));
  EXPECT_FALSE(start_enabled(true, Stopped{}, "   "));
  // A non-blank path with no root is refused just like a blank one.
  EXPECT_FALSE(start_enabled(true, Stopped{}, "home/me/p"));
}

TEST(WorkspaceRules, PathCheck) {
  struct Case {
    const char* path;
    bool accepted;
  };
  // By these rows, a path is accepted only when it starts with '/', with a drive letter followed
  // by a slash or backslash, or with two backslashes. A bare drive, a drive-relative path, a digit
  // drive, a single backslash and '~' are all refused.
  const Case cases[] = {
      {"/Users/me/work/my-project", true},
      {"/", true},
      {"C:\\work", true},
      {"z:/work", true},
      {"C:\\", true},
      {"C:", false},
      {"C:work", false},
      {"1:\\work", false},
      {"\\\\server\\share", true},
      {"\\\\", true},
      {"\\", false},
      {"\\work", false},
      {"relative/path", false},
      {"~/work", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_path_accepted(c.path), c.accepted) << c.path;
  }
}

TEST(WorkspaceRules, RuntimeLabelFirstMatchWins) {
  // An empty optional means the stream is not blocked.
  const std::optional<std::string> open;
  const std::optional<std::string> blocked = std::string(texts::foreign_epoch);
  struct Case {
    const char* name;
    PiRunState run;
    std::optional<std::string> blocked_reason;
    bool host_reports_connected;
    std::string label;
  };
  // Order matters. A block reason beats every state, even Stopped. The host-connected flag changes
  // the label only in Stopped, because Starting and Stopping rows set it and still show their own
  // text. An abort request beats both idle and busy.
  const Case cases[] = {
      {"a block wins over every state", Ready{true, false, k_epoch, 1}, blocked, true,
       std::string(texts::foreign_epoch)},
      {"a block wins over Stopped too", Stopped{}, blocked, true,
       std::string(texts::foreign_epoch)},
      {"starting", Starting{1}, open, true, "Pi 正在启动"},
      {"ready and idle", Ready{true, false, k_epoch, 1}, open, false, "Pi 已就绪"},
      {"abort requested while idle", Ready{true, true, k_epoch, 1}, open, false, "正在请求中止"},
      {"abort requested while busy", Ready{false, true, k_epoch, 1}, open, false, "正在请求中止"},
      {"busy", Ready{false, false, k_epoch, 1}, open, false, "Pi 正在处理"},
      {"stopping", Stopping{false, k_epoch, 1}, open, true, "Pi 正在停止"},
      {"stopped while the host reports a connection", Stopped{}, open, true,
       "桌面 Host 报告已有 Pi 连接；当前页面尚未接入该事件通道"},
      {"stopped", Stopped{}, open, false, "Pi 未运行"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parts::runtime_label(c.run, c.blocked_reason, c.host_reports_connected), c.label)
        << c.name;
  }
}

TEST(WorkspaceRules, StateBadge) {
  EXPECT_EQ(state_badge(Stopped{}), "未启动");
  EXPECT_EQ(state_badge(Starting{1}), "启动中");
  EXPECT_EQ(state_badge(Ready{false, true, k_epoch, 1}), "运行中");
  EXPECT_EQ(state_badge(Stopping{false, k_epoch, 1}), "停止中");
}

TEST(WorkspaceRules, ResourceOutcomes) {
  // The second name holds markup, so the items check shows names are kept byte for byte.
  const std::vector<std::string> files = {"README.md", "src/<img src=x onerror=alert(1)>.c"};
  std::vector<std::string> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back("f" + std::to_string(i));
  struct Case {
    const char* name;
    std::function<void(ResourcePanel&)> act;
    ResourcePanel expect;
  };
  // Files report the count of names received, so 100 means a full first page and an empty reply
  // reports 0.
  const Case cases[] = {
      {"initial text", [](ResourcePanel&) {}, {"选择项目后可读取资源。", {}}},
      {"no project", show_no_project, {"请先打开项目。", {}}},
      {"files loading", show_files_loading, {"正在读取项目文件列表。", {}}},
      {"files listed in reply order, names as they are",
       [&](ResourcePanel& p) { show_files(p, files); },
       {"已读取前 2 个文件；不会读取文件正文。", files}},
      {"a full first page reports 100",
       [&](ResourcePanel& p) { show_files(p, hundred); },
       {"已读取前 100 个文件；不会读取文件正文。", hundred}},
      {"no files",
       [](ResourcePanel& p) { show_files(p, {}); },
       {"已读取前 0 个文件；不会读取文件正文。", {}}},
      {"git loading keeps the list",
       [&](ResourcePanel& p) {
         show_files(p, files);
         show_git_loading(p);
       },
       {"正在读取 Git 状态。", files}},
      {"git records replace the list",
       [](ResourcePanel& p) { show_git(p, false, {"1 .M N... 100644 100644 100644 a b x.c"}); },
       {"Git 有 1 条变更记录。", {"1 .M N... 100644 100644 100644 a b x.c"}}},
      {"a clean status empties what a files read filled",
       [&](ResourcePanel& p) {
         // A clean Git status clears the items that the files read had filled.
         show_files(p, files);
         show_git(p, true, {});
       },
       {"Git 工作区干净。", {}}},
      {"a failure shows its text and keeps the list",
       [&](ResourcePanel& p) {
         // A read failure replaces only the text and keeps the previous items.
         show_files(p, files);
         show_read_failure(p, "项目目录不可用。");
       },
       {"项目目录不可用。", files}},
  };
  // `expect` is compared field by field, text and then items.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResourcePanel panel;
    c.act(panel);
    EXPECT_EQ(panel.text, c.expect.text);
    EXPECT_EQ(panel.items, c.expect.items);
  }
}

TEST(WorkspaceRules, TrustHintFollowsTheBox) {
  EXPECT_EQ(trust_hint(true), "将允许 Pi 读取项目本地配置；会话使用不保存模式。");
  EXPECT_EQ(trust_hint(false), "默认不信任：Pi 将忽略项目本地配置；会话使用不保存模式。");
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
