#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_programs.hpp"
#include "support/store_fixture.hpp"
#include "zuvo/desktop_host/workspace/git_status.hpp"
#include "zuvo/testing/processes.hpp"

namespace zuvo::desktop_host::workspace {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kNotARepository = "该项目不是可读取的 Git 仓库，请先初始化仓库后重试。";
constexpr std::string_view kTooLong = "Git 状态结果超出安全长度，请缩小仓库范围后重试。";
constexpr std::string_view kReadFailed = "读取 Git 状态失败，请稍后重试。";
constexpr std::string_view kTimedOut = "Git 状态检查超时，请稍后重试。";

// The time limit of the tests that are not about it: no machine, however busy, reaches it, so
// they never race it. A hang still fails by the test's own time bound.
constexpr std::chrono::milliseconds kUnreachedLimit = std::chrono::minutes(10);

// Runs a shell command line of the test itself (never built from outside input).
void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

class GitStatus : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    project_ = work_.path() / "project";
    fs::create_directory(project_);
    project_id_ = open_project(project_);
  }

  CommandReply status(testing::CommandHarness& harness) {
    return harness.call("git_status", {{"request", {{"projectId", project_id_}}}});
  }

  // git_status with the real command's body, run with `executable` and `limit`.
  CommandReply status_with(GitExecutable executable,
                           std::chrono::milliseconds limit = kUnreachedLimit) {
    const Command table[] = {make_command<store::DesktopStore, GitStatusRequest>(
        "git_status",
        [executable, limit](CommandInput<store::DesktopStore, GitStatusRequest> input) {
          return git_status_with_executable(std::move(input.state), std::move(input.request),
                                            executable, limit);
        },
        {.read_request = &read_git_status_request})};
    testing::CommandHarness harness(table);
    harness.manage(store_);
    return status(harness);
  }

  fs::path project_;
  std::string project_id_;
};

// The real git found on PATH, through the host's own command table.
TEST_F(GitStatus, RealGitReportsACleanAndADirtyRepositoryAndRefusesAPlainFolder) {
  EXPECT_EQ(error_message(status(harness_)), kNotARepository);

  sh("git init -q '" + project_.string() + "'");
  auto clean = status(harness_);
  ASSERT_TRUE(clean.ok) << clean.json;
  EXPECT_EQ(clean.json, R"({"clean":true,"records":[],"truncated":false})");

  std::ofstream(project_ / "new file.txt") << "x";
  auto dirty = ok(status(harness_));
  EXPECT_EQ(dirty,
            json::parse(R"({"clean":false,"records":["? new file.txt"],"truncated":false})"));
}

TEST_F(GitStatus, ARepositoryCannotMakeStatusRunItsFsmonitorCommand) {
  sh("git init -q '" + project_.string() + "'");
  const fs::path marker = work_.path() / "monitor-ran";
  const fs::path hook = work_.path() / "monitor.sh";
  std::ofstream(hook) << "#!/bin/sh\ntouch '" << marker.string() << "'\nexit 1\n";
  fs::permissions(hook, fs::perms::owner_all);
  sh("git -C '" + project_.string() + "' config core.fsmonitor '" + hook.string() + "'");
  // Plain git status runs it: the repository really asks for it.
  sh("git -C '" + project_.string() + "' status --porcelain=v2 >/dev/null 2>&1");
  ASSERT_TRUE(fs::exists(marker));
  fs::remove(marker);

  ASSERT_TRUE(status(harness_).ok);
  EXPECT_FALSE(fs::exists(marker)) << "the repository's fsmonitor command ran";
}

// Real git in repositories made here, with a configuration of the test's own
// in place of the user's global one.
class RealGitFilters : public GitStatus {
 protected:
  void SetUp() override {
    GitStatus::SetUp();
    std::ofstream(global_) << "";
    std::ofstream(script_) << "#!/bin/sh\necho ran >> '" << marker_.string() << "'\nexec cat\n";
    fs::permissions(script_, fs::perms::owner_all);
  }

  // git in `dir` with the test's global configuration and no system one.
  void git(const fs::path& dir, const std::string& args) {
    sh("cd '" + dir.string() + "' && GIT_CONFIG_GLOBAL='" + global_.string() +
       "' GIT_CONFIG_NOSYSTEM=1 timeout 20 git -c user.name=t -c user.email=t@t -c "
       "init.defaultBranch=main "
       "-c advice.addEmbeddedRepo=false " +
       args);
  }

  // The standard output of git in `dir` (as `git` runs it) without its last
  // line end; empty, and the test failed, when git fails.
  std::string capture(const fs::path& dir, const std::string& args) {
    const std::string command = "cd '" + dir.string() + "' && GIT_CONFIG_GLOBAL='" +
                                global_.string() + "' GIT_CONFIG_NOSYSTEM=1 timeout 20 git " + args;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe) {
      ADD_FAILURE() << "cannot run " << command;
      return {};
    }
    std::string out;
    char buffer[4'096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
      out.append(buffer, n);
    }
    if (::pclose(pipe.release()) != 0) {
      ADD_FAILURE() << command << " failed";
      return {};
    }
    if (out.ends_with('\n')) out.pop_back();
    return out;
  }

  // Plain git status in the project folder, leaving the index as it is (so a
  // touched file stays to be read) and whatever it answers: it shows that the
  // repository really makes git run what the test is about.
  void plain_status() {
    sh("cd '" + project_.string() + "' && GIT_OPTIONAL_LOCKS=0 GIT_CONFIG_GLOBAL='" +
       global_.string() +
       "' GIT_CONFIG_NOSYSTEM=1 timeout 20 git status --porcelain=v2 >/dev/null 2>&1 || true");
  }

  // A repository in `dir` whose files all go through the filter `driver`,
  // with one file committed before any driver is configured.
  void repository(const fs::path& dir, const std::string& driver) {
    fs::create_directories(dir);
    git(dir, "init -q");
    std::ofstream(dir / ".gitattributes") << "* filter=" << driver << "\n";
    std::ofstream(dir / "a.txt") << "a\n";
    git(dir, "add -A");
    git(dir, "commit -qm init");
  }

  // Gives the committed file a new modification time, so status must read it
  // (through its filter) to know that it is unchanged.
  static void touch(const fs::path& file) {
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(24 * 365));
  }

  GitExecutable real_git() const {
    return GitExecutable{"git",
                         std::nullopt,
                         {{"GIT_CONFIG_GLOBAL", global_.string()}, {"GIT_CONFIG_NOSYSTEM", "1"}}};
  }

  fs::path global_ = work_.path() / "global.gitconfig";
  fs::path script_ = work_.path() / "filter.sh";
  fs::path marker_ = work_.path() / "filter-ran";
};

struct FilterCase {
  const char* name;
  // Configures the driver in the repository at the project folder, which it makes.
  std::function<void(const fs::path& project)> configure;
  // Whether plain git status runs the driver (status never smudges).
  bool runs_unprotected = true;
};

TEST_F(RealGitFilters, NoDriverThatTheRepositoryConfiguresRuns) {
  const std::string script = "'" + script_.string() + "'";
  const FilterCase cases[] = {
      {"clean",
       [&](const fs::path& p) {
         repository(p, "evil");
         git(p, "config filter.evil.clean " + script);
       }},
      {"process",
       [&](const fs::path& p) {
         repository(p, "evil");
         git(p, "config filter.evil.process " + script);
       }},
      {"smudge",
       [&](const fs::path& p) {
         repository(p, "evil");
         git(p, "config filter.evil.smudge " + script);
       },
       false},
      {"name_with_dots",
       [&](const fs::path& p) {
         repository(p, "a.b.c");
         git(p, "config filter.a.b.c.clean " + script);
       }},
      {"worktree_configuration",
       [&](const fs::path& p) {
         repository(p, "wt");
         git(p, "config extensions.worktreeConfig true");
         git(p, "config --worktree filter.wt.clean " + script);
       }},
      {"included_file",
       [&](const fs::path& p) {
         repository(p, "inc");
         const fs::path other = work_.path() / "other.gitconfig";
         std::ofstream(other) << "[filter \"inc\"]\n\tclean = " << script << "\n";
         git(p, "config include.path '" + other.string() + "'");
       }},
      {"submodule",
       [&](const fs::path& p) {
         repository(p, "none");
         const fs::path sub = p / "sub";
         repository(sub, "subevil");
         git(p, "add sub 2>/dev/null");
         git(p, "commit -qm sub");
         git(sub, "config filter.subevil.clean " + script);
         touch(sub / "a.txt");
       }},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(project_);
    fs::remove(marker_);
    c.configure(project_);
    touch(project_ / "a.txt");
    std::ofstream(project_ / "new.txt") << "new\n";

    if (c.runs_unprotected) {
      plain_status();
      ASSERT_TRUE(fs::exists(marker_));
      fs::remove(marker_);
    }

    auto reply = status_with(real_git());
    EXPECT_EQ(ok(reply),
              json::parse(R"({"clean":false,"records":["? new.txt"],"truncated":false})"));
    EXPECT_FALSE(fs::exists(marker_)) << "the repository's filter driver ran";
  }
}

TEST_F(RealGitFilters, ADriverOfTheUsersGlobalConfigurationStillRuns) {
  std::ofstream(global_) << "[filter \"mine\"]\n\tclean = '" << script_.string() << "'\n";
  repository(project_, "mine");
  fs::remove(marker_);
  touch(project_ / "a.txt");

  auto reply = status_with(real_git());
  EXPECT_EQ(ok(reply), json::parse(R"({"clean":true,"records":[],"truncated":false})"));
  EXPECT_TRUE(fs::exists(marker_)) << "the user's own filter driver did not run";
}

struct RepositoryCase {
  const char* name;
  // Makes the repository at the project folder, and what it points at, and
  // gives the records that status answers there.
  std::function<std::vector<std::string>(const fs::path& project)> make;
  // The answer instead, when it is an error.
  std::string_view message = {};
  // Whether plain git status runs the marker script (a payload or a filter).
  bool runs_unprotected = true;
};

// Real git in repositories whose configuration names programs for git to run
// on other paths than filters: the remote a partial clone fetches a missing
// object from, and work trees that core.worktree moves, which decide where
// status enters submodules.
class RealGitRepositories : public RealGitFilters {
 protected:
  void SetUp() override {
    RealGitFilters::SetUp();
    std::ofstream(payload_) << "#!/bin/sh\necho ran >> '" << marker_.string() << "'\nexit 1\n";
    fs::permissions(payload_, fs::perms::owner_all);
    std::ofstream(older_git_) << "#!/bin/sh\nunset GIT_NO_LAZY_FETCH\nexec git \"$@\"\n";
    fs::permissions(older_git_, fs::perms::owner_all);
    // A repository to clone from, with a blob that only its first commit holds.
    fs::create_directories(source_);
    git(source_, "init -q");
    git(source_, "config uploadpack.allowFilter true");
    std::ofstream(source_ / "a.txt") << "old\n";
    std::ofstream(source_ / "b.txt") << "b\n";
    git(source_, "add -A");
    git(source_, "commit -qm first");
    std::ofstream(source_ / "a.txt") << "a\n";
    git(source_, "commit -qam second");
  }

  // Git as it was before the security updates that brought GIT_NO_LAZY_FETCH:
  // the git here (Debian's 2.39.5) knows it and would stop a lazy fetch on
  // that alone.
  GitExecutable older_git() const {
    GitExecutable git = real_git();
    git.program = older_git_.string();
    return git;
  }

  // A repository at `dir` with one committed file a.txt.
  void committed(const fs::path& dir) {
    fs::create_directories(dir);
    git(dir, "init -q");
    std::ofstream(dir / "a.txt") << "a\n";
    git(dir, "add -A");
    git(dir, "commit -qm init");
  }

  // A repository at `dir` that says it is a partial clone of its remote
  // "origin" and lacks the tree of its HEAD, which status has to read.
  void lacking_tree(const fs::path& dir) {
    committed(dir);
    const std::string tree = capture(dir, "rev-parse 'HEAD^{tree}'");
    ASSERT_EQ(tree.size(), 40u);
    ASSERT_TRUE(fs::remove(dir / ".git" / "objects" / tree.substr(0, 2) / tree.substr(2)));
    git(dir, "config core.repositoryformatversion 1");
    git(dir, "config extensions.partialClone origin");
    git(dir, "config remote.origin.promisor true");
  }

  // `project` holds only the git directory (or a .git file naming `git_dir`)
  // of a repository whose core.worktree is `work_tree`, with a submodule there
  // whose own configuration has a filter driver.
  void moved_work_tree(const fs::path& project, const fs::path& work_tree,
                       const std::optional<fs::path>& git_dir) {
    repository(work_tree / "sub", "x");
    git(work_tree / "sub", "config filter.x.clean '" + script_.string() + "'");
    fs::create_directories(project);
    if (git_dir) {
      fs::create_directories(*git_dir);
      git(*git_dir, "init -q --bare");
      git(*git_dir, "config core.bare false");
      std::ofstream(project / ".git") << "gitdir: " << git_dir->string() << "\n";
    } else {
      git(project, "init -q");
    }
    git(project, "config core.worktree '" + work_tree.string() + "'");
    git(project, "add -A 2>/dev/null");
    git(project, "commit -qm init");
    touch(work_tree / "sub" / "a.txt");
    std::ofstream(work_tree / "new.txt") << "new\n";
  }

  // Makes each case's repository at the project folder, checks that plain git
  // status runs the marker script there where the case says so, and then that
  // git_status, with each of `gits`, answers as the case says and runs nothing.
  void check(std::span<const RepositoryCase> cases, std::span<const GitExecutable> gits) {
    const std::string project_id = project_id_;
    for (const RepositoryCase& c : cases) {
      SCOPED_TRACE(c.name);
      project_id_ = project_id;
      fs::remove_all(project_);
      fs::remove(marker_);
      const std::vector<std::string> records = c.make(project_);
      if (c.runs_unprotected) {
        plain_status();
        ASSERT_TRUE(fs::exists(marker_));
        fs::remove(marker_);
      }
      for (const GitExecutable& git : gits) {
        SCOPED_TRACE(git.program);
        auto reply = status_with(git);
        if (c.message.empty()) {
          EXPECT_EQ(ok(reply),
                    (json{{"clean", records.empty()}, {"records", records}, {"truncated", false}}));
        } else {
          EXPECT_EQ(error_message(reply), c.message);
        }
        EXPECT_FALSE(fs::exists(marker_)) << "a program that the repository names ran";
      }
    }
  }

  // Changes a.txt of the repository at `dir` in the work tree only, and gives
  // the record that status shows for it.
  std::string changed(const fs::path& dir) {
    std::ofstream(dir / "a.txt") << "changed\n";
    const std::string blob = capture(dir, "rev-parse :a.txt");
    return "1 .M N... 100644 100644 100644 " + blob + " " + blob + " a.txt";
  }

  fs::path payload_ = work_.path() / "payload.sh";
  fs::path older_git_ = work_.path() / "older-git";
  fs::path source_ = work_.path() / "source";
};

TEST_F(RealGitRepositories, StatusFetchesNothing) {
  const std::string payload = "'" + payload_.string() + "'";
  const RepositoryCase cases[] = {
      {"lazy fetch through the remote's upload-pack",
       [&](const fs::path& p) {
         lacking_tree(p);
         git(p, "config remote.origin.url '" + source_.string() + "'");
         git(p, "config remote.origin.uploadpack " + payload);
         return std::vector<std::string>{};
       },
       kNotARepository},
      {"lazy fetch through the ssh command",
       [&](const fs::path& p) {
         lacking_tree(p);
         git(p, "config remote.origin.url ssh://localhost/source");
         git(p, "config core.sshCommand " + payload);
         return std::vector<std::string>{};
       },
       kNotARepository},
      {"lazy fetch through an ext:: helper",
       [&](const fs::path& p) {
         lacking_tree(p);
         git(p, "config protocol.ext.allow always");
         git(p, "config remote.origin.url 'ext::" + payload_.string() + "'");
         return std::vector<std::string>{};
       },
       kNotARepository},
      // Helpers named "none" and "" that the repository's aliases provide.
      {"lazy fetch through helpers the repository defines",
       [&](const fs::path& p) {
         lacking_tree(p);
         git(p, "config remote.origin.url none::x");
         git(p, "config remote.other.url ::x");
         git(p, "config remote.other.promisor true");
         git(p, "config alias.remote-none '!" + payload_.string() + "'");
         git(p, "config alias.remote- '!" + payload_.string() + "'");
         return std::vector<std::string>{};
       },
       kNotARepository},
      {"plain repository",
       [&](const fs::path& p) {
         committed(p);
         std::ofstream(p / "new.txt") << "new\n";
         return std::vector<std::string>{changed(p), "? new.txt"};
       },
       {},
       false},
      // Its checkout fetched every blob that status may read; any fetch would
      // run the payload.
      {"blobless partial clone",
       [&](const fs::path& p) {
         git(work_.path(),
             "clone -q --filter=blob:none 'file://" + source_.string() + "' '" + p.string() + "'");
         EXPECT_NE(capture(p, "rev-list --objects --all --missing=print").find('?'),
                   std::string::npos)
             << "the clone holds every blob";
         git(p, "config remote.origin.uploadpack " + payload);
         touch(p / "b.txt");
         std::ofstream(p / "new.txt") << "new\n";
         return std::vector<std::string>{changed(p), "? new.txt"};
       },
       {},
       false},
  };
  const GitExecutable gits[] = {real_git(), older_git()};
  check(cases, gits);
}

TEST_F(RealGitRepositories, NoDriverOfASubmoduleThatStatusEntersRuns) {
  const std::vector<std::string> untracked = {"? new.txt"};
  const RepositoryCase cases[] = {
      {"submodule below a core.worktree elsewhere",
       [&](const fs::path& p) {
         moved_work_tree(p, work_.path() / "moved", std::nullopt);
         return untracked;
       }},
      {"submodule below a core.worktree that a .git file's directory sets",
       [&](const fs::path& p) {
         moved_work_tree(p, work_.path() / "moved-by-file", work_.path() / "outside.git");
         return untracked;
       }},
      {"submodule of a submodule whose core.worktree is elsewhere",
       [&](const fs::path& p) {
         const fs::path elsewhere = work_.path() / "sub-work-tree";
         repository(elsewhere / "nested", "x");
         git(elsewhere / "nested", "config filter.x.clean '" + script_.string() + "'");
         fs::create_directories(p / "sub");
         git(p / "sub", "init -q");
         git(p / "sub", "config core.worktree '" + elsewhere.string() + "'");
         git(p / "sub", "add -A 2>/dev/null");
         git(p / "sub", "commit -qm sub");
         git(p, "init -q");
         git(p, "add -A 2>/dev/null");
         git(p, "commit -qm init");
         touch(elsewhere / "nested" / "a.txt");
         std::ofstream(p / "new.txt") << "new\n";
         return untracked;
       }},
      {"submodule of a repository opened at a subfolder",
       [&](const fs::path& p) {
         repository(p / "sub", "x");
         git(p / "sub", "config filter.x.clean '" + script_.string() + "'");
         fs::create_directories(p / "inner");
         std::ofstream(p / "inner" / "f.txt") << "f\n";
         git(p, "init -q");
         git(p, "add -A 2>/dev/null");
         git(p, "commit -qm init");
         touch(p / "sub" / "a.txt");
         std::ofstream(p / "new.txt") << "new\n";
         project_id_ = open_project(p / "inner");
         // Status names paths from where it runs.
         return std::vector<std::string>{"? ../new.txt"};
       }},
      {"submodule with a file of its own",
       [&](const fs::path& p) {
         committed(p / "sub");
         git(p, "init -q");
         git(p, "add -A 2>/dev/null");
         git(p, "commit -qm init");
         std::ofstream(p / "sub" / "new.txt") << "new\n";
         const std::string commit = capture(p, "rev-parse :sub");
         return std::vector<std::string>{"1 .M S..U 160000 160000 160000 " + commit + " " + commit +
                                         " sub"};
       },
       {},
       false},
  };
  const GitExecutable gits[] = {real_git()};
  check(cases, gits);
}

// The fake git, run through a table of its own with the real command's body.
class FakeGitStatus : public GitStatus {
 protected:
  CommandReply run(const json& scenario, std::chrono::milliseconds limit = kUnreachedLimit) {
    std::ofstream(scenario_) << scenario.dump();
    return status_with(GitExecutable{ZUVO_FAKE_GIT,
                                     std::nullopt,
                                     {{"ZUVO_FAKE_GIT_SCENARIO", scenario_.string()},
                                      {"ZUVO_FAKE_GIT_LOG", log_.string()}}},
                       limit);
  }

  std::vector<json> log() {
    std::vector<json> records;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
    return records;
  }

  // The logged starts of git, in order.
  std::vector<json> starts() {
    std::vector<json> out;
    for (const json& record : log()) {
      if (record.contains("argv")) out.push_back(record);
    }
    return out;
  }

  // The start of status itself; null when status never started.
  json status_start() {
    for (const json& start : starts()) {
      const auto& argv = start.at("argv");
      if (std::find(argv.begin(), argv.end(), "status") != argv.end()) return start;
    }
    return nullptr;
  }

  fs::path scenario_ = work_.path() / "scenario.json";
  fs::path log_ = work_.path() / "git.log";
};

json repeat(const char* stream, const std::string& text, std::size_t count) {
  return {{"repeat", {{"stream", stream}, {"text", text}, {"count", count}}}};
}

// A run of the fake git for starts whose arguments include all of `args`.
json when(std::vector<std::string> args, json script) {
  script["args"] = std::move(args);
  return script;
}

TEST_F(FakeGitStatus, StartsGitWithItsArgumentsDirectoryAndEnvironment) {
  ASSERT_TRUE(run({{"log_env", {"GIT_ALLOW_PROTOCOL", "GIT_NO_LAZY_FETCH"}}}).ok);
  const std::vector<json> expected_argv = {
      {"ls-files", "-z", "--stage", "--full-name", "--", ":/"},
      {"rev-parse", "--show-toplevel"},
      {"config", "--local", "-z", "--type=bool", "--get", "extensions.worktreeConfig"},
      {"config", "--local", "-z", "--includes", "--name-only", "--get-regexp", "^filter\\."},
      {"status", "--porcelain=v2"},
  };
  const auto records = starts();
  ASSERT_EQ(records.size(), expected_argv.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const json& start = records[i];
    EXPECT_EQ(start.at("argv"), expected_argv[i]);
    EXPECT_EQ(start.at("cwd"), project_.string());
    EXPECT_EQ(start.at("stdin"), "null");
    EXPECT_EQ(start.at("env").at("GIT_OPTIONAL_LOCKS"), "0");
    EXPECT_EQ(start.at("env").at("GIT_CONFIG_COUNT"), "1");
    EXPECT_EQ(start.at("env").at("GIT_CONFIG_KEY_0"), "core.fsmonitor");
    EXPECT_EQ(start.at("env").at("GIT_CONFIG_VALUE_0"), "false");
    EXPECT_EQ(start.at("env").at("GIT_ALLOW_PROTOCOL"), "/");
    EXPECT_EQ(start.at("env").at("GIT_NO_LAZY_FETCH"), "1");
  }
}

TEST_F(FakeGitStatus, EveryDriverOfTheRepositoryIsEmptiedBeforeStatus) {
  using namespace std::string_literals;
  const json scenario = {
      {"runs",
       {when({"--local", "--get-regexp"},
             {{"stdout",
               "filter.evil.clean\0filter.a.b.smudge\0filter.evil.process\0"
               "filter.clean\0"s}}),
        when({"--get", "extensions.worktreeConfig"}, {{"stdout", "true\0"s}}),
        when({"--worktree", "--get-regexp"}, {{"stdout", "filter.wt.required\0"s}})}}};
  ASSERT_TRUE(run(scenario).ok);
  std::vector<std::string> expected;
  for (const char* name : {"a.b", "evil", "wt"}) {
    for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"}) {
      expected.push_back("-c");
      expected.push_back("filter."s + name + setting);
    }
  }
  expected.push_back("status");
  expected.push_back("--porcelain=v2");
  EXPECT_EQ(status_start()["argv"], json(expected));
}

struct ReadCase {
  const char* name;
  json runs;
  std::string_view message;
  bool retryable;
};

TEST_F(FakeGitStatus, AReadBeforeStatusThatFailsAnswersWithoutRunningStatus) {
  using namespace std::string_literals;
  const std::vector<std::string> local = {"--local", "--get-regexp"};
  const ReadCase cases[] = {
      {"configuration unreadable", {when(local, {{"exit_code", 3}})}, kReadFailed, true},
      {"driver name holding '='",
       {when(local, {{"stdout", "filter.a=b.clean\0"s}})},
       kReadFailed,
       true},
      {"record without its NUL", {when(local, {{"stdout", "filter.a.clean"}})}, kReadFailed, true},
      {"configuration too long",
       {when(local, {{"actions", {repeat("stdout", "filter.x.clean"s + '\0', 20'000)}}})},
       kReadFailed,
       true},
      {"worktree setting unreadable",
       {when({"--get", "extensions.worktreeConfig"}, {{"exit_code", 128}})},
       kReadFailed,
       true},
      {"worktree configuration unreadable",
       {when({"--get", "extensions.worktreeConfig"}, {{"stdout", "true\0"s}}),
        when({"--worktree"}, {{"exit_code", 128}})},
       kReadFailed,
       true},
      {"gitlink record without a path",
       {when({"ls-files"}, {{"stdout", "160000 abc 0 sub\0"s}})},
       kReadFailed,
       true},
      {"index unreadable", {when({"ls-files"}, {{"exit_code", 128}})}, kNotARepository, false},
      {"no work tree", {when({"--show-toplevel"}, {{"exit_code", 128}})}, kNotARepository, false},
      {"work tree top without its line end",
       {when({"--show-toplevel"}, {{"stdout", "/top"}})},
       kReadFailed,
       true},
      {"work tree top too long",
       {when({"--show-toplevel"},
             {{"actions", {repeat("stdout", "/x", 150'000)}}, {"stdout", "\n"}})},
       kReadFailed,
       true},
      {"work tree top not absolute",
       {when({"--show-toplevel"}, {{"stdout", "top\n"}})},
       kReadFailed,
       true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    auto reply = run({{"runs", c.runs}});
    EXPECT_EQ(error_message(reply), c.message);
    EXPECT_EQ(json::parse(reply.json)["retryable"], c.retryable);
    EXPECT_EQ(status_start(), nullptr) << "status ran";
  }
}

TEST_F(FakeGitStatus, ASubmoduleIsReadInItsOwnFolder) {
  using namespace std::string_literals;
  fs::create_directories(project_ / "mod" / ".git");
  fs::create_directories(project_ / "plain");
  const json scenario = {{"runs",
                          {when({"ls-files"}, {{"stdout",
                                                "100644 abc 0\tfile\0"
                                                "160000 abc 0\tmod\0"
                                                "160000 abc 0\tplain\0"s}})}}};
  ASSERT_TRUE(run(scenario).ok);
  std::vector<std::string> listed_in;
  for (const json& start : starts()) {
    if (start.at("argv")[0] == "ls-files") listed_in.push_back(start.at("cwd"));
  }
  // "plain" holds no repository of its own, so status would not enter it.
  EXPECT_EQ(listed_in, (std::vector<std::string>{project_.string(), (project_ / "mod").string()}));
}

struct LimitCase {
  const char* name;
  json runs;
  json status;  // the top-level members: what status itself does
};

// One limit covers every git child of a call: a read that hangs is killed at
// it, and reads and status that each end within it are not given it twice.
TEST_F(FakeGitStatus, TheTimeLimitCoversTheReadsAndStatusTogether) {
  constexpr std::chrono::milliseconds kLimit{600};
  constexpr std::chrono::seconds kKillGrace{2};
  const json hang = {{"actions", {{{"grandchild", true}}, {{"hang", true}}}}};
  const json slow = {{"actions", {{{"sleep_ms", 400}}}}};
  const LimitCase cases[] = {
      {"listing hangs", {when({"ls-files"}, hang)}, json::object()},
      {"configuration read hangs", {when({"--get-regexp"}, hang)}, json::object()},
      {"slow listing, then slow status", {when({"ls-files"}, slow)}, slow},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    json scenario = c.status;
    scenario["runs"] = c.runs;
    const auto started = std::chrono::steady_clock::now();
    auto reply = run(scenario, kLimit);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error_message(reply), kTimedOut);
    EXPECT_EQ(json::parse(reply.json)["retryable"], true);
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kLimit + kKillGrace);
    for (const json& record : log()) {
      for (const char* pid : {"pid", "grandchild"}) {
        if (record.contains(pid)) {
          EXPECT_TRUE(zuvo::testing::process_ends(record.at(pid))) << record;
        }
      }
    }
  }
}

// One row of what the fake status writes and the answer it must get.
struct OutputCase {
  const char* name;
  json scenario;
  std::string_view message;  // empty: success with `records`
  std::vector<std::string> records = {};
  std::size_t record_count = 0;  // checked instead of `records` when set
};

// Each row is a whole call, five starts of the sanitized fake git: two tables keep each test well
// inside its time bound on a busy machine.
class FakeGitStatusOutput : public FakeGitStatus {
 protected:
  void check(std::span<const OutputCase> cases) {
    for (const OutputCase& c : cases) {
      SCOPED_TRACE(c.name);
      auto reply = run(c.scenario);
      if (!c.message.empty()) {
        EXPECT_EQ(error_message(reply), c.message);
        EXPECT_EQ(json::parse(reply.json)["retryable"], false);
        continue;
      }
      auto value = ok(reply);
      if (c.record_count > 0) {
        EXPECT_EQ(value["records"].size(), c.record_count);
      } else {
        EXPECT_EQ(value["records"], json(c.records));
        EXPECT_EQ(value["clean"], c.records.empty());
      }
      EXPECT_EQ(value["truncated"], false);
    }
  }
};

TEST_F(FakeGitStatusOutput, SizeLineAndRecordLimitsDecideTheAnswer) {
  const std::string line4095(4'095, 'l');
  const OutputCase cases[] = {
      {"stdout of exactly 262,144 bytes",
       {{"actions", {repeat("stdout", line4095 + "\n", 64)}}},
       "",
       {},
       64},
      {"stdout of 262,145 bytes",
       {{"actions", {repeat("stdout", line4095 + "\n", 64)}}, {"stdout", "x"}},
       kTooLong},
      {"stderr of exactly 262,144 bytes", {{"actions", {repeat("stderr", "e", 262'144)}}}, "", {}},
      {"stderr of 262,145 bytes", {{"actions", {repeat("stderr", "e", 262'145)}}}, kTooLong},
      {"too long is decided before the exit status",
       {{"actions", {repeat("stderr", "e", 262'145)}}, {"exit_code", 1}},
       kTooLong},
      {"line of 4,096 bytes", {{"stdout", std::string(4'096, 'l') + "\n"}}, "", {}, 1},
      {"line of 4,097 bytes",
       {{"stdout", std::string(4'097, 'l')}},
       "Git 状态单项超出安全长度，无法安全展示。"},
      {"2,000 lines", {{"actions", {repeat("stdout", "? f\n", 2'000)}}}, "", {}, 2'000},
      {"2,001 lines",
       {{"actions", {repeat("stdout", "? f\n", 2'001)}}},
       "Git 状态项目过多，请缩小仓库范围后重试。"},
  };
  check(cases);
}

TEST_F(FakeGitStatusOutput, LineEndsTextAndExitStatusDecideTheAnswer) {
  const OutputCase cases[] = {
      {"CRLF line ends", {{"stdout", "? a\r\n? b\r\n"}}, "", {"? a", "? b"}},
      {"no final line end, empty and CR-holding lines kept",
       {{"stdout", "a\n\nb\rc\nlast"}},
       "",
       {"a", "", "b\rc", "last"}},
      {"a lone CR at the very end is text", {{"stdout", "a\r"}}, "", {"a\r"}},
      {"invalid UTF-8",
       {{"actions", {{{"raw_hex", "3f 20 ff 0a"}}}}},
       "Git 状态输出不是有效文本，无法安全展示。"},
      {"exit 1", {{"stdout", "? a\n"}, {"exit_code", 1}}, kNotARepository},
      {"ended by a signal", {{"actions", {{{"signal", 9}}}}}, kNotARepository},
  };
  check(cases);
}

TEST_F(FakeGitStatus, NoGitOnTheSearchPathCannotBeStarted) {
  const fs::path empty = work_.path() / "empty-bin";
  fs::create_directory(empty);
  auto reply = status_with(GitExecutable{"git", empty.string() + ":relative:", {}});
  EXPECT_EQ(error_message(reply), "无法启动系统 Git，请确认 Git 已安装后重试。");
  EXPECT_EQ(json::parse(reply.json)["retryable"], false);
}

TEST_F(FakeGitStatus, ASleeperIsKilledAtTheTimeLimitEvenWhenAGrandchildHoldsThePipe) {
  const auto started = std::chrono::steady_clock::now();
  auto reply = run({{"detached_grandchild", true}, {"actions", {{{"hang", true}}}}}, kGitTimeLimit);
  const auto took = std::chrono::steady_clock::now() - started;
  const json git = status_start();
  ASSERT_TRUE(git.is_object());
  const auto records = log();
  ASSERT_TRUE(records.back().contains("grandchild"));
  const pid_t grandchild = records.back().at("grandchild");
  // The reply did not wait for the pipe to end: the grandchild still holds it.
  EXPECT_FALSE(zuvo::testing::process_ends(grandchild, 0));
  ::kill(grandchild, SIGKILL);

  EXPECT_EQ(error_message(reply), kTimedOut);
  EXPECT_EQ(json::parse(reply.json)["retryable"], true);
  EXPECT_GE(took, kGitTimeLimit);
  EXPECT_TRUE(zuvo::testing::process_ends(git.at("pid")));
}

TEST_F(FakeGitStatus, AGrandchildHoldingThePipeAfterGitExitedDoesNotHoldTheReply) {
  const struct {
    const char* name;
    json held;  // the streams the grandchild keeps open
  } cases[] = {
      {"both streams", true},
      {"standard output only", "stdout"},
      {"standard error only", "stderr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(log_);
    auto reply = run({{"detached_grandchild", c.held}, {"stdout", "? a\n"}});
    const auto records = log();
    ASSERT_TRUE(records.back().contains("grandchild"));
    const pid_t grandchild = records.back().at("grandchild");
    // The reply did not wait for the pipe to end: the grandchild still holds it.
    EXPECT_FALSE(zuvo::testing::process_ends(grandchild, 0));
    ::kill(grandchild, SIGKILL);
    // A stream that never ended cannot be known to be whole, whichever of the two it is.
    EXPECT_EQ(error_message(reply), kReadFailed);
  }
}

}  // namespace
}  // namespace zuvo::desktop_host::workspace
