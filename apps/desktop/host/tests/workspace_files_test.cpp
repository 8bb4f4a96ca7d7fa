/*
 * Tests the workspace_files host command end to end, plus the directory walk called directly. The
 * fixture makes an empty "project" folder and opens it as a project on the first page request.
 * Each request carries that project id, so every call lists the folder again and sees files added
 * since. The tests pin down paging by limit and cursor, byte order of relative paths, and that
 * links and special files are skipped but still counted toward the 10,000-entry cap. They also
 * cover the depth, path-length and UTF-8 limits, argument checks done before the walk, and the
 * messages for a moved project or a link root.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/store_fixture.hpp"
#include "zuvo/desktop_host/workspace/workspace_files.hpp"

namespace zuvo::desktop_host::workspace {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IsShellError;

// Expected failure texts, compared verbatim with the reply's error message.
constexpr std::string_view kTooManyEntries = "项目资源数量超出安全上限，请缩小项目范围后重试。";
constexpr std::string_view kTooDeep = "项目目录层级超出安全上限，请缩小项目范围后重试。";

// Creates an empty file, or truncates an existing one.
void touch(const fs::path& path) { std::ofstream(path) << ""; }

class WorkspaceFiles : public testing::StoreFixture {
 protected:
  // Only creates the folder; the project is registered on the first page() call, so a test can
  // fill the folder first.
  void SetUp() override {
    StoreFixture::SetUp();
    root_ = work_.path() / "project";
    fs::create_directory(root_);
  }

  // The page for the project at root_.
  CommandReply page(json request) {
    // Opens the project once and reuses its id, so later calls in a test list the same project
    // again.
    if (project_id_.empty()) project_id_ = open_project(root_);
    // Always overwrites any projectId in the request with the fixture's own.
    request["projectId"] = project_id_;
    return harness_.call("workspace_files", {{"request", request}});
  }

  // The relativePath of each item, in the order the page lists them.
  std::vector<std::string> paths(const json& page) {
    std::vector<std::string> out;
    for (const auto& item : page.at("items")) out.push_back(item.at("relativePath"));
    return out;
  }

  fs::path root_;
  std::string project_id_;
};

TEST_F(WorkspaceFiles, EmptyFolderAnswersAnEmptyPage) {
  auto reply = page(json::object());
  ASSERT_TRUE(reply.ok) << reply.json;
  // Compared as exact text, so key order and the null cursor of an empty listing are fixed too.
  EXPECT_EQ(reply.json, R"({"items":[],"totalCount":0,"nextCursor":null})");
}

// Zero-padded names such as "f007" make byte order equal numeric order, so the pages must come
// back in exactly the order of `all`.
TEST_F(WorkspaceFiles, TwoHundredFiftyFilesPageAsHundredHundredFiftyWithCursors) {
  std::vector<std::string> all;
  for (int i = 0; i < 250; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    touch(root_ / name);
    all.push_back(name);
  }
  std::vector<std::string> seen;
  // The first request sends a null cursor, which starts at the beginning.
  json cursor = nullptr;
  const std::size_t sizes[] = {100, 100, 50};
  for (std::size_t expected_size : sizes) {
    auto reply = ok(page({{"limit", 100}, {"cursor", cursor}}));
    auto items = paths(reply);
    ASSERT_EQ(items.size(), expected_size);
    EXPECT_EQ(reply["totalCount"], 250);
    seen.insert(seen.end(), items.begin(), items.end());
    if (seen.size() < 250) {
      // A non-final page's cursor is its last path; the next page starts after it, e.g. page one
      // ends at "f099" and page two begins at "f100".
      EXPECT_EQ(reply["nextCursor"], items.back());
    } else {
      EXPECT_EQ(reply["nextCursor"], nullptr);
    }
    // Feeds each page's cursor into the next request; after the third page the cursor is null.
    cursor = reply["nextCursor"];
  }
  EXPECT_EQ(seen, all);
  // A cursor between two listed paths starts at the greater one.
  EXPECT_EQ(paths(ok(page({{"limit", 1}, {"cursor", "f100a"}}))), std::vector<std::string>{"f101"});
  // Without "limit" a page holds 100.
  EXPECT_EQ(ok(page(json::object()))["items"].size(), 100u);
}

// Byte order, not case or locale: "." (0x2E) < "B" (0x42) < "a" (0x61). "a.txt" precedes "a/b"
// because "." sorts before "/", and the UTF-8 "é" starts with a byte above all ASCII. Directories
// themselves are not items.
TEST_F(WorkspaceFiles, PathsComeInByteOrderAndHiddenFilesAreListed) {
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / ".git" / "objects");
  for (const char* name : {"a.txt", "B.txt", "a.b", "a/b", ".git/objects/x", "é"})
    touch(root_ / name);
  EXPECT_EQ(paths(ok(page(json::object()))),
            (std::vector<std::string>{".git/objects/x", "B.txt", "a.b", "a.txt", "a/b", "é"}));
}

// The file link, the directory link (whose target holds "secret"), the dangling link and the FIFO
// are all left out of the items.
TEST_F(WorkspaceFiles, LinksAreNeitherListedNorFollowedButCounted) {
  const fs::path outside = work_.path() / "outside";
  fs::create_directory(outside);
  touch(outside / "secret");
  touch(root_ / "real");
  fs::create_symlink(root_ / "real", root_ / "to-file");
  fs::create_directory_symlink(outside, root_ / "to-dir");
  fs::create_symlink(root_ / "missing", root_ / "dangling");
  ::mkfifo((root_ / "pipe").c_str(), 0600);
  EXPECT_EQ(paths(ok(page(json::object()))), std::vector<std::string>{"real"});

  // 5 entries so far; 9,995 more make exactly 10,000, one more fails.
  for (int i = 0; i < 9'995; ++i) touch(root_ / ("n" + std::to_string(i)));
  // totalCount counts only listed files ("real" plus 9,995), while the five skipped entries still
  // count toward the cap.
  EXPECT_EQ(ok(page({{"limit", 1}}))["totalCount"], 9'996);
  touch(root_ / "one-more");
  EXPECT_EQ(error_message(page(json::object())), kTooManyEntries);
}

// Directories are never items, but each one counts as an entry.
TEST_F(WorkspaceFiles, DirectoriesCountAsEntriesUpToTenThousand) {
  // 100 directories holding 99 files each: 100 + 9,900 = 10,000 entries.
  for (int d = 0; d < 100; ++d) {
    const fs::path dir = root_ / ("d" + std::to_string(d));
    fs::create_directory(dir);
    for (int f = 0; f < 99; ++f) touch(dir / std::to_string(f));
  }
  EXPECT_EQ(ok(page({{"limit", 1}}))["totalCount"], 9'900);
  // An empty directory is entry 10,001 and fails the listing without adding any file.
  fs::create_directory(root_ / "empty");
  EXPECT_EQ(error_message(page(json::object())), kTooManyEntries);
}

// 128 nested "d" directories are allowed; a 129th level fails even when it is empty.
TEST_F(WorkspaceFiles, Depth128IsWalkedAnd129Fails) {
  fs::path dir = root_;
  for (int depth = 1; depth <= 128; ++depth) dir /= "d";
  fs::create_directories(dir);
  touch(dir / "deep");
  auto reply = ok(page(json::object()));
  ASSERT_EQ(reply["items"].size(), 1u);
  // "d/" repeated 128 times is 256 bytes, plus "deep" gives 260.
  EXPECT_EQ(reply["items"][0]["relativePath"].get<std::string>().size(), 128u * 2 + 4);
  fs::create_directory(dir / "d");
  EXPECT_EQ(error_message(page(json::object())), kTooDeep);
}

// One bad name in a subdirectory fails the whole listing rather than being skipped; 0xFF never
// appears in UTF-8.
TEST_F(WorkspaceFiles, ANameThatIsNotUtf8AnywhereFailsTheListing) {
  fs::create_directories(root_ / "sub");
  touch(root_ / "fine");
  touch(root_ / "sub" / std::string("bad\xff"));
  auto reply = page(json::object());
  EXPECT_EQ(error_message(reply), "项目包含无法安全展示的文件名。");
  // The failure is marked as not worth retrying.
  EXPECT_EQ(json::parse(reply.json)["retryable"], false);
}

TEST_F(WorkspaceFiles, RelativePathsLongerThan1024BytesFail) {
  // 4 nested names of 250 bytes, then a file name that makes 1,024 and 1,025.
  const std::string segment(250, 'n');
  fs::path dir = root_;
  for (int i = 0; i < 4; ++i) dir /= segment;
  fs::create_directories(dir);
  touch(dir / std::string(20, 'f'));  // 4 * 251 + 20 = 1,024 bytes
  EXPECT_EQ(ok(page(json::object()))["totalCount"], 1);
  // The 1,024-byte file is still there, so one over-long path fails the whole listing.
  touch(dir / std::string(21, 'f'));
  EXPECT_EQ(error_message(page(json::object())), "项目文件相对路径超出安全长度。");
}

TEST_F(WorkspaceFiles, LimitAndCursorAreCheckedBeforeTheWalk) {
  touch(root_ / "a");
  struct Case {
    const char* name;
    json request;
    std::string_view message;  // empty: accepted
  };
  // Cursors are checked only for form: a cursor naming no existing path is accepted. Repeated or
  // trailing slashes and "." after a name pass, while a leading ".", any "..", an absolute path or
  // an empty string fail.
  const Case cases[] = {
      {"limit 0", {{"limit", 0}}, "文件分页大小必须在 1 到 100 之间。"},
      {"limit 101", {{"limit", 101}}, "文件分页大小必须在 1 到 100 之间。"},
      {"limit 1", {{"limit", 1}}, ""},
      {"empty cursor", {{"cursor", ""}}, "文件分页游标无效。"},
      {"absolute", {{"cursor", "/a"}}, "文件分页游标无效。"},
      {"parent", {{"cursor", "../a"}}, "文件分页游标无效。"},
      {"parent inside", {{"cursor", "a/../b"}}, "文件分页游标无效。"},
      {"leading dot", {{"cursor", "./a"}}, "文件分页游标无效。"},
      {"dot", {{"cursor", "."}}, "文件分页游标无效。"},
      {"1,025 bytes", {{"cursor", std::string(1025, 'a')}}, "文件分页游标无效。"},
      {"1,024 bytes", {{"cursor", std::string(1024, 'a')}}, ""},
      {"repeated and trailing slash", {{"cursor", "a//b/"}}, ""},
      {"dot after a name", {{"cursor", "a/./b"}}, ""},
      {"null cursor", {{"cursor", nullptr}}, ""},
  };
  // Each case runs against the same project; SCOPED_TRACE names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = page(c.request);
    if (c.message.empty()) {
      EXPECT_TRUE(reply.ok) << reply.json;
    } else {
      EXPECT_EQ(error_message(reply), c.message);
    }
  }
  // Values of the wrong JSON type or range never reach the listing messages; they fail as shell
  // errors.
  EXPECT_TRUE(IsShellError(page({{"limit", -1}})));
  EXPECT_TRUE(IsShellError(page({{"cursor", 5}})));
}

TEST_F(WorkspaceFiles, AProjectThatMovedAnswersTheStoreMessage) {
  touch(root_ / "a");
  ASSERT_TRUE(page(json::object()).ok);
  // The project stays registered under its old path after the folder is renamed.
  fs::rename(root_, work_.path() / "gone");
  EXPECT_EQ(error_message(page(json::object())), "项目目录已移动或无法读取，请重新打开项目。");
  // Calls the harness directly, because page() would put the cached id in place of the empty one.
  EXPECT_EQ(error_message(harness_.call("workspace_files", {{"request", {{"projectId", ""}}}})),
            "项目标识不能为空。");
}

}  // namespace
}  // namespace zuvo::desktop_host::workspace

namespace zuvo::desktop_host::workspace {
namespace {

// A directory swapped for a link is opened relative to its parent without
// following the link, so the walk refuses it instead of walking the target.
TEST(WorkspaceWalk, ADirectoryThatIsALinkWhenOpenedIsRefused) {
  // Uses a bare temporary folder without the store and calls the walk directly.
  testing::TempFolder folder;
  std::filesystem::create_directory(folder.path() / "real");
  std::ofstream(folder.path() / "real" / "file") << "x";
  std::filesystem::create_directory_symlink(folder.path() / "real", folder.path() / "link");
  // The root passed in is itself a directory symlink.
  auto listed = list_workspace_files(folder.path() / "link");
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message,
            "项目目录已移动、不可读取或包含不安全的目录变化，请重新打开项目。");
  EXPECT_TRUE(list_workspace_files(folder.path() / "real").ok());
}

}  // namespace
}  // namespace zuvo::desktop_host::workspace
