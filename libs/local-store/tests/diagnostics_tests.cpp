/*
 * Tests the store's diagnostic summary and the free count helper against a fresh temporary
 * database. Each test opens a migrated store, seeds rows with raw SQL through its connection, and
 * compares the whole DiagnosticSummary at once, so a changed field order or meaning fails every
 * comparison.
 */
#include "zuvo/local_store/diagnostics.hpp"

#include <gtest/gtest.h>

#include "store_test_support.hpp"
#include "zuvo/local_store/local_store.hpp"

namespace zuvo::local_store::diagnostics {
namespace {

using testing::describe;
using testing::exec;
using testing::open_store;
using testing::TempDir;

TEST(DiagnosticSummary, AFreshDatabaseReportsVersionTwoZeroCountsAndNoTimes) {
  TempDir dir;
  auto store = open_store(dir.path() / "zuvo-local.sqlite3");
  auto summary = store.diagnostic_summary();
  ASSERT_TRUE(summary.ok()) << describe(summary);
  // A fresh open applies both built-in migrations, so the version is 2, all six counts are zero
  // and both latest times are empty optionals.
  EXPECT_EQ(*summary, (DiagnosticSummary{2, 0, 0, 0, 0, 0, std::nullopt, std::nullopt}));
}

TEST(DiagnosticSummary, CountsRowsAndTakesTheLatestTimes) {
  TempDir dir;
  auto store = open_store(dir.path() / "zuvo-local.sqlite3");
  exec(store.connection(),
       "INSERT INTO projects VALUES ('p1', '/a', 'a', NULL, 1, 1), ('p2', '/b', 'b', NULL, 1, 1);"
       "INSERT INTO pi_profiles VALUES ('prof', 'shared', '/agent', 'shared', 1, NULL);"
       "INSERT INTO workspaces (id, project_id, state, created_at, updated_at) "
       "  VALUES ('w1', 'p1', 'stopped', 1, 70), ('w2', 'p2', 'ready', 1, 30);"
       "INSERT INTO session_index (id, project_id, pi_profile_id, session_path, first_seen_at, "
       "  last_seen_at, stats_json, archived_at) VALUES "
       "  ('s1', 'p1', 'prof', '/s1', 1, 40, '{}', NULL),"
       "  ('s2', 'p1', 'prof', '/s2', 1, 90, '{}', 95),"
       "  ('s3', 'p2', 'prof', '/s3', 1, 60, '{}', NULL);"
       "INSERT INTO secret_references VALUES ('r1', 'local_proxy', 'key-1', NULL, 1, 1);");
  auto summary = store.diagnostic_summary();
  ASSERT_TRUE(summary.ok()) << describe(summary);
  // The latest session time covers archived sessions too.
  EXPECT_EQ(*summary, (DiagnosticSummary{2, 2, 2, 2, 1, 1, 70, 90}));
}

TEST(DiagnosticSummary, SchemaVersionIsTheHighestRecordedOrZero) {
  TempDir dir;
  auto store = open_store(dir.path() / "zuvo-local.sqlite3");
  // Dropping the version 2 history row must lower the reported version to 1, so the value is read
  // from schema_migrations and not taken from the built-in list.
  exec(store.connection(), "DELETE FROM schema_migrations WHERE version = 2");
  auto at_one = store.diagnostic_summary();
  ASSERT_TRUE(at_one.ok()) << describe(at_one);
  EXPECT_EQ(at_one->schema_version, 1);
  // With no history rows at all the summary still succeeds and reports version 0, not an error.
  exec(store.connection(), "DELETE FROM schema_migrations");
  auto at_zero = store.diagnostic_summary();
  ASSERT_TRUE(at_zero.ok()) << describe(at_zero);
  EXPECT_EQ(at_zero->schema_version, 0);
}

TEST(DiagnosticSummary, ANonIntegerLatestTimeFailsTheSummary) {
  TempDir dir;
  auto store = open_store(dir.path() / "zuvo-local.sqlite3");
  // SQLite's loose column typing lets the text 'later' sit in the INTEGER updated_at column. The
  // summary must fail with a Sqlite error rather than return that value as the latest workspace
  // time.
  exec(store.connection(),
       "INSERT INTO projects VALUES ('p1', '/a', 'a', NULL, 1, 1);"
       "INSERT INTO workspaces (id, project_id, state, created_at, updated_at) "
       "  VALUES ('w1', 'p1', 'stopped', 1, 'later')");
  auto summary = store.diagnostic_summary();
  ASSERT_FALSE(summary.ok());
  EXPECT_TRUE(summary.error().is<StoreError::Sqlite>()) << summary.error();
}

TEST(Count, CountsWithAndWithoutACondition) {
  TempDir dir;
  auto store = open_store(dir.path() / "zuvo-local.sqlite3");
  exec(store.connection(), "INSERT INTO app_settings VALUES ('a', '1', 1), ('b', '2', 2)");
  auto all = count(store.connection(), "app_settings");
  // The third argument is an SQL condition. Only the row with updated_at 2 passes updated_at > 1,
  // so the filtered count is 1 against 2 without it.
  auto some = count(store.connection(), "app_settings", "updated_at > 1");
  ASSERT_TRUE(all.ok() && some.ok()) << describe(all) << describe(some);
  EXPECT_EQ(*all, 2);
  EXPECT_EQ(*some, 1);
}

}  // namespace
}  // namespace zuvo::local_store::diagnostics
