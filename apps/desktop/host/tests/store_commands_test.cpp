/*
 * These tests run the store command layer against the fixture's test database. harness_.call sends
 * a named command with JSON arguments and returns a reply carrying an ok flag and the JSON text.
 * project_open, canonical_project_root and unix_millis are also called directly, with a store or a
 * clock passed in. inspect opens a second connection, so tests can read rows the commands wrote.
 * The tests cover project opening, trust rows, paged session lists, the order of request reading
 * and locking, a poisoned store lock, and conversion of wall time.
 */
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/store_fixture.hpp"
#include "zuvo/core/uuid.hpp"
#include "zuvo/desktop_host/store/host_clock.hpp"
#include "zuvo/desktop_host/store/project_root.hpp"
#include "zuvo/desktop_host/store/store_commands.hpp"
#include "zuvo/local_store/connection.hpp"
#include "zuvo/local_store/local_store.hpp"

namespace zuvo::desktop_host::store {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IsShellError;

// The message every store command answers once the store lock has been poisoned.
constexpr std::string_view kPoisoned = "本地数据服务暂时不可用，请重新启动青禾。";

class StoreCommands : public testing::StoreFixture {
 protected:
  // A second connection to the test database, for looking at what was written.
  local_store::Connection inspect() {
    // Opens the database file named here under database_folder_, with the store's own open flags,
    // so rows the commands committed can be read.
    auto connection = local_store::Connection::open(
        (database_folder_.path() / "zuvo-local.sqlite3").string(), local_store::kOpenFlags);
    EXPECT_TRUE(connection.ok());
    return std::move(connection).value();
  }

  // Every trust row as [project_id, decision, path_digest].
  json trust_rows() {
    auto db = inspect();
    // ORDER BY 1 sorts by project_id, so the row order is stable for an exact comparison.
    auto statement = db.prepare(
        "SELECT project_id, decision, path_digest FROM project_trust_decisions ORDER BY 1");
    EXPECT_TRUE(statement.ok());
    json rows = json::array();
    // The loop stops at the first step error or when no row remains. An empty table gives an empty
    // array.
    while (statement.ok()) {
      auto row = statement->step();
      if (!row.ok() || !*row) break;
      rows.push_back({*statement->text(0), *statement->text(1), *statement->text(2)});
    }
    return rows;
  }
};

// A new database reports schema version 2, zero counts and null latest-activity times. The exact
// text also fixes the member order.
TEST_F(StoreCommands, FreshDatabaseListsNoProjectAndSummarisesZeroes) {
  EXPECT_EQ(ok(harness_.call("project_list")), json::array());
  auto reply = harness_.call("diagnostics_summary");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.json,
            R"({"schemaVersion":2,"projectCount":0,"workspaceCount":0,"activeSessionCount":0,)"
            R"("archivedSessionCount":0,"secretReferenceCount":0,)"
            R"("latestWorkspaceActivityAt":null,"latestSessionActivityAt":null})");
}

// Opening through a directory link stores the canonical target path. The id is "project_" followed
// by a 36-character UUID v7 text, 44 characters in all. Reopening the target through a "." path
// resolves to the same stored project, keeping its id, path and name, and changes only
// lastOpenedAt.
TEST_F(StoreCommands, OpeningALinkStoresItsTargetAndReopeningTheTargetOnlyAdvancesLastOpened) {
  const fs::path target = work_.path() / "项目";
  fs::create_directory(target);
  fs::create_directory_symlink(target, work_.path() / "link");

  auto reply =
      harness_.call("project_open", {{"request", {{"path", (work_.path() / "link").string()}}}});
  ASSERT_TRUE(reply.ok) << reply.json;
  auto first = json::parse(reply.json);
  // Members in order, with nothing left out.
  EXPECT_EQ(reply.json.rfind(R"({"id":")", 0), 0u) << reply.json;
  const std::string id = first["id"];
  EXPECT_EQ(id.size(), 44u);
  EXPECT_TRUE(id.starts_with("project_"));
  EXPECT_TRUE(core::is_uuid_v7_text(id.substr(8))) << id;
  EXPECT_EQ(first["canonicalPath"], target.string());
  EXPECT_EQ(first["displayName"], "项目");
  ASSERT_TRUE(first["lastOpenedAt"].is_number_integer());

  // Later than any real clock reading, so the advance is visible.
  const local_store::WallClock later = [] {
    // 4'000'000'000 seconds and 5'000'000 nanoseconds give 4'000'000'000 × 1000 + 5 =
    // 4'000'000'000'005 milliseconds, which both the reply and the listing must show.
    return local_store::WallTime{4'000'000'000, 5'000'000};
  };
  auto again =
      project_open(*store_, ProjectOpenRequest{(work_.path() / "项目" / ".").string()}, later);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->id, id);
  EXPECT_EQ(again->canonical_path, target.string());
  EXPECT_EQ(again->display_name, "项目");
  EXPECT_EQ(again->last_opened_at, 4'000'000'000'005);

  auto listed = ok(harness_.call("project_list"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["lastOpenedAt"], 4'000'000'000'005);
}

// Each refused path answers a non-retryable message, and no project is stored afterwards. An empty
// path gets the same answer as a missing one.
TEST_F(StoreCommands, OpenRefusesWhatIsNotAnExistingUtf8Directory) {
  std::ofstream(work_.path() / "file.txt") << "x";
  // A directory whose name holds a byte invalid in UTF-8. It is reached through the "to-bad" link,
  // so it is the canonical path check that refuses it.
  const fs::path not_utf8 = work_.path() / std::string("bad\xff");
  fs::create_directory(not_utf8);
  fs::create_directory_symlink(not_utf8, work_.path() / "to-bad");
  struct Case {
    const char* name;
    std::string path;
    std::string_view message;
  };
  const Case cases[] = {
      {"regular file", (work_.path() / "file.txt").string(), "只能打开已存在的项目目录。"},
      {"missing path", (work_.path() / "missing").string(), "项目目录不存在或无法读取。"},
      {"empty path", "", "项目目录不存在或无法读取。"},
      // The system would resolve only the part before the NUL: the folder itself.
      {"path with NUL", work_.path().string() + std::string("\0/missing", 9),
       "项目目录不存在或无法读取。"},
      {"canonical path not UTF-8", (work_.path() / "to-bad").string(), "项目路径不是有效 UTF-8。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = harness_.call("project_open", {{"request", {{"path", c.path}}}});
    EXPECT_EQ(error_message(reply), c.message);
    EXPECT_EQ(json::parse(reply.json)["retryable"], false);
  }
  EXPECT_EQ(ok(harness_.call("project_list")), json::array());
}

// The root path has no final name to use, so the display name falls back to the fixed
// unnamed-project text.
TEST_F(StoreCommands, TheRootDirectoryIsAnUnnamedProject) {
  auto project = ok(harness_.call("project_open", {{"request", {{"path", "/"}}}}));
  EXPECT_EQ(project["canonicalPath"], "/");
  EXPECT_EQ(project["displayName"], "未命名项目");
}

// A second decision replaces the first, leaving one row that holds the latest decision. The reply
// equals the project as listed, and the project row itself is not changed. The digest covers the
// bytes of the stored canonical path and is written as "sha256:" plus 64 lowercase hex digits.
TEST_F(StoreCommands, SetTrustWritesTheSha256DigestOfTheStoredPathAndKeepsOneRow) {
  const fs::path dir = work_.path() / "p";
  fs::create_directory(dir);
  const std::string id = open_project(dir);
  auto opened = ok(harness_.call("project_list"))[0];

  auto reply = harness_.call("project_set_trust",
                             {{"request", {{"projectId", id}, {"decision", "trusted"}}}});
  EXPECT_EQ(ok(reply), opened) << "the reply is the project as read";
  ASSERT_TRUE(ok(harness_.call("project_set_trust",
                               {{"request", {{"projectId", id}, {"decision", "untrusted"}}}}))
                  .is_object());

  unsigned char digest[crypto_hash_sha256_BYTES];
  const std::string path = dir.string();
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(path.data()), path.size());
  std::string expected = "sha256:";
  // Each digest byte becomes two hex digits, high half first; for example, byte 0xa7 is written
  // "a7".
  for (unsigned char byte : digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    expected += kHex[byte >> 4];
    expected += kHex[byte & 0xf];
  }
  EXPECT_EQ(trust_rows(), json::array({json::array({id, "untrusted", expected})}));
  EXPECT_EQ(ok(harness_.call("project_list"))[0], opened) << "the project row is unchanged";
}

// Unknown ids, including the empty id, get the same refusal. A decision in the wrong case,
// "Trusted", is refused while the request is read, as a shell error. No row is written in either
// case.
TEST_F(StoreCommands, SetTrustForAnUnknownProjectWritesNothing) {
  for (const char* id : {"project_unknown", ""}) {
    auto reply =
        harness_.call("project_set_trust", {{"request", {{"projectId", id}, {"decision", "ask"}}}});
    EXPECT_EQ(error_message(reply), "找不到要设置信任的项目。");
  }
  EXPECT_TRUE(IsShellError(harness_.call(
      "project_set_trust", {{"request", {{"projectId", "x"}, {"decision", "Trusted"}}}})));
  EXPECT_EQ(trust_rows(), json::array());
}

// Three sessions are inserted directly. s1 has a null name and last_seen_at 100, s2 has
// last_seen_at 200 and is archived, and s3 has last_seen_at 300. Pages run newest first by
// lastSeenAt. entryCount comes from stats_json, and absent values are written as null. With limit
// 1 and archived sessions included, the first page holds s3 with a cursor naming s3. The page
// after that cursor holds s2, marked archived.
TEST_F(StoreCommands, SessionListPagesWithCursorsAndWritesAbsentValuesAsNull) {
  const std::string id = open_project(work_.path());
  {
    auto db = inspect();
    std::string sql =
        "INSERT INTO pi_profiles VALUES ('prof', 'shared', '/agent', 'shared', 1, NULL);";
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      sql +=
          "INSERT INTO session_index (id, project_id, pi_profile_id, session_path, "
          "session_name, first_seen_at, last_seen_at, stats_json, archived_at) VALUES ('s" +
          n + "', '" + id + "', 'prof', '/s" + n + "', " + (i == 1 ? "NULL" : "'名字'") + ", 1, " +
          n + "00, '{\"entryCount\":" + n + ",\"userTurnCount\":0,\"assistantTurnCount\":0}', " +
          (i == 2 ? "7" : "NULL") + ");";
    }
    ASSERT_TRUE(db.execute_batch(sql).ok());
  }
  auto first = harness_.call(
      "session_list", {{"request", {{"projectId", id}, {"limit", 1}, {"includeArchived", true}}}});
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(
      first.json,
      R"({"items":[{"id":"s3","name":"名字","parentSessionId":null,"lastSeenAt":300,)"
      R"("entryCount":3,"archived":false}],"nextCursor":{"lastSeenAt":300,"sessionId":"s3"}})");
  auto second = ok(
      harness_.call("session_list", {{"request",
                                      {{"projectId", id},
                                       {"limit", 1},
                                       {"includeArchived", true},
                                       {"cursor", {{"lastSeenAt", 300}, {"sessionId", "s3"}}}}}}));
  EXPECT_EQ(second["items"][0]["id"], "s2");
  EXPECT_EQ(second["items"][0]["archived"], true);

  // Without "limit" a page holds up to 50; archived sessions are left out.
  auto active =
      ok(harness_.call("session_list", {{"request", {{"projectId", id}, {"cursor", nullptr}}}}));
  // With archived sessions left out, only s3 and s1 remain, in that order. The page is not full,
  // and nextCursor is null.
  ASSERT_EQ(active["items"].size(), 2u);
  EXPECT_EQ(active["items"][1]["name"], nullptr);
  EXPECT_EQ(active["nextCursor"], nullptr);
}

// Limits 0 and 101 pass request reading and reach the store, whose refusal is a retryable store
// error. A limit beyond 32 bits, or an unknown member inside the cursor, is refused while reading,
// as a shell error. An unknown project gives an empty page rather than an error.
TEST_F(StoreCommands, SessionListLeavesLimitChecksToTheStore) {
  for (int limit : {0, 101}) {
    auto reply =
        harness_.call("session_list", {{"request", {{"projectId", "p"}, {"limit", limit}}}});
    EXPECT_EQ(error_message(reply), "本地数据操作失败，请重试并保留诊断信息。");
    EXPECT_EQ(json::parse(reply.json)["retryable"], true);
  }
  EXPECT_EQ(ok(harness_.call("session_list", {{"request", {{"projectId", "none"}}}})),
            json::parse(R"({"items":[],"nextCursor":null})"));
  EXPECT_TRUE(IsShellError(
      harness_.call("session_list", {{"request", {{"projectId", "p"}, {"limit", 4294967296LL}}}})));
  EXPECT_TRUE(IsShellError(harness_.call(
      "session_list",
      {{"request",
        {{"projectId", "p"}, {"cursor", {{"lastSeenAt", 1}, {"sessionId", "s"}, {"x", 1}}}}}})));
}

// Each request-taking command with a request that would reach the store lock.
json reaching_requests(const fs::path& directory) {
  // One minimal readable request per request-taking command, keyed by command name. Ids such as
  // "p" need not exist, since the request only has to get as far as the lock.
  return {
      {"project_open", {{"path", directory.string()}}},
      {"project_set_trust", {{"projectId", "p"}, {"decision", "ask"}}},
      {"session_list", {{"projectId", "p"}}},
      {"workspace_files", {{"projectId", "p"}}},
      {"git_status", {{"projectId", "p"}}},
      {"support_bundle_create", {{"targetDirectory", directory.string()}}},
  };
}

// With the lock poisoned, a request with an extra member must still answer a shell error, which
// shows that reading comes before locking. The same request without the extra member answers
// kPoisoned, which shows that it does reach the lock.
TEST_F(StoreCommands, UnknownMembersAreRefusedBeforeTheStoreLockIsTaken) {
  poison_store_lock();
  const json requests = reaching_requests(work_.path());
  for (const auto& [command, request] : requests.items()) {
    SCOPED_TRACE(command);
    // A body that took the lock would answer the poisoned-lock error instead.
    json with_extra = request;
    with_extra["unexpected"] = 1;
    EXPECT_TRUE(IsShellError(harness_.call(command, {{"request", with_extra}})));
    EXPECT_EQ(error_message(harness_.call(command, {{"request", request}})), kPoisoned);
  }
}

// Poisoning lasts. In both rounds, the argument-free commands and every request-taking command
// answer kPoisoned, and the argument-free ones answer it as retryable.
TEST_F(StoreCommands, APoisonedLockAnswersEveryStoreCommandForTheRestOfTheRun) {
  const std::string id = open_project(work_.path());
  poison_store_lock();
  json requests = reaching_requests(work_.path());
  // These two requests name a project that really is stored, yet they still get the poisoned-lock
  // answer.
  requests["workspace_files"]["projectId"] = id;
  requests["git_status"]["projectId"] = id;
  for (int round = 0; round < 2; ++round) {
    for (const char* command : {"project_list", "diagnostics_summary"}) {
      auto reply = harness_.call(command);
      EXPECT_EQ(error_message(reply), kPoisoned) << command;
      EXPECT_EQ(json::parse(reply.json)["retryable"], true);
    }
    for (const auto& [command, request] : requests.items()) {
      EXPECT_EQ(error_message(harness_.call(command, {{"request", request}})), kPoisoned)
          << command;
    }
  }
}

// canonical_project_root reads the stored path and checks that the same directory is still there.
// An unchanged project gives its path back. A moved directory gets one non-retryable message. A
// link or a file left in its place gets another. An empty id and an unknown id each have their own
// message.
TEST_F(StoreCommands, CanonicalProjectRootNoticesTheDirectoryChangedUnderIt) {
  struct Case {
    const char* name;
    // A plain function pointer, so the case lambdas must capture nothing.
    void (*change)(const fs::path& project, const fs::path& elsewhere);
    std::string_view message;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&, const fs::path&) {}, ""},
      {"moved", [](const fs::path& p, const fs::path& e) { fs::rename(p, e / "moved"); },
       "项目目录已移动或无法读取，请重新打开项目。"},
      {"replaced by a link",
       [](const fs::path& p, const fs::path& e) {
         fs::rename(p, e / "moved");
         fs::create_directory_symlink(e / "moved", p);
       },
       "项目目录位置已变化，请重新打开项目。"},
      {"replaced by a file",
       [](const fs::path& p, const fs::path&) {
         fs::remove(p);
         std::ofstream(p) << "x";
       },
       "项目目录位置已变化，请重新打开项目。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = work_.path() / c.name;
    const fs::path elsewhere = work_.path() / (std::string(c.name) + "-elsewhere");
    fs::create_directory(project);
    fs::create_directory(elsewhere);
    const std::string id = open_project(project);
    c.change(project, elsewhere);
    auto root = canonical_project_root(*store_, id);
    if (c.message.empty()) {
      ASSERT_TRUE(root.ok());
      EXPECT_EQ(*root, project);
    } else {
      ASSERT_FALSE(root.ok());
      EXPECT_EQ(root.error().message, c.message);
      EXPECT_FALSE(root.error().retryable);
    }
  }
  auto empty = canonical_project_root(*store_, "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "项目标识不能为空。");
  auto unknown = canonical_project_root(*store_, "project_unknown");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "找不到指定项目，请重新打开项目。");
}

// unix_millis turns seconds and nanoseconds into signed 64-bit milliseconds and cuts off the
// sub-millisecond part, so {1, 999'999'999} gives 1'999. Negative seconds are refused.
// 9'223'372'036'854'775 s plus 807 ms is exactly INT64_MAX, while 808 ms would overflow and is
// refused instead of clamped. Every refusal is non-retryable.
TEST(HostClock, RefusesTimesItCannotStoreInsteadOfSaturating) {
  struct Case {
    const char* name;
    local_store::WallTime now;
    std::optional<std::int64_t> millis;  // none: `message`
    std::string_view message;
  };
  const Case cases[] = {
      {"epoch", {0, 0}, 0, ""},
      {"truncates nanoseconds", {1, 999'999'999}, 1'999, ""},
      {"before the epoch", {-1, 999'999'999}, std::nullopt, "系统时间无效，无法保存本地状态。"},
      {"largest second that fits", {9'223'372'036'854'775, 807'000'000}, INT64_MAX, ""},
      {"one millisecond beyond",
       {9'223'372'036'854'775, 808'000'000},
       std::nullopt,
       "系统时间超出支持范围。"},
      {"far beyond", {INT64_MAX, 0}, std::nullopt, "系统时间超出支持范围。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock is a callable; here it returns the case's fixed time.
    auto millis = unix_millis([&] { return c.now; });
    if (c.millis) {
      ASSERT_TRUE(millis.ok());
      EXPECT_EQ(*millis, *c.millis);
    } else {
      ASSERT_FALSE(millis.ok());
      EXPECT_EQ(millis.error().message, c.message);
      EXPECT_FALSE(millis.error().retryable);
    }
  }
}

}  // namespace
}  // namespace zuvo::desktop_host::store
