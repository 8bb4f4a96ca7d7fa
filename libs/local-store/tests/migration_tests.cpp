/*
 * Tests migration handling and LocalStore::open: the checksum format, the pinned built-in texts,
 * applying and recording migrations, refusing bad histories and unusable files without changing
 * their bytes, and the settings each connection gets. The helpers rebuild expected history rows
 * from MIGRATIONS and read the recorded history back. fixed_clock pins the time an open records,
 * so whole histories compare exactly. Many tests copy the file's bytes before a failing open and
 * compare them after it, which makes "refused" also mean "left untouched".
 */
#include "zuvo/local_store/migration.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "store_test_support.hpp"
#include "zuvo/local_store/local_store.hpp"

namespace zuvo::local_store {
namespace {

using testing::describe;
using testing::exec;
using testing::fixed_clock;
using testing::open_store;
using testing::raw_connection;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

// This builds the history row that applying built-in migration `version` should write. MIGRATIONS
// is indexed from zero, so version 1 is element 0, and .at throws for a version outside the list.
AppliedMigration recorded(std::int64_t version, std::int64_t applied_at) {
  const Migration& m = MIGRATIONS.at(static_cast<std::size_t>(version - 1));
  return {version, std::string(m.name), checksum(m.sql), applied_at};
}

// A failed read is recorded as a test failure and yields an empty list, so the comparison that
// follows fails too instead of dereferencing an error.
std::vector<AppliedMigration> history_of(Connection& connection) {
  auto history = applied_migrations(connection);
  EXPECT_TRUE(history.ok()) << describe(history);
  return history.ok() ? *history : std::vector<AppliedMigration>{};
}

// A table that is absent steps to no row, so *row is false. A failed prepare or step returns false
// after recording the failure.
bool table_exists(Connection& connection, const std::string& name) {
  auto statement =
      connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  EXPECT_TRUE(statement.ok());
  EXPECT_TRUE(statement->bind_text(1, name).ok());
  auto row = statement->step();
  EXPECT_TRUE(row.ok());
  return row.ok() && *row;
}

TEST(Checksum, IsLowerCaseHexSha256OfTheExactBytes) {
  EXPECT_EQ(checksum(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(checksum("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// These texts are stored format: a database that recorded them refuses to open
// if a single byte (a comment included) ever changes.
TEST(Migrations, BuiltInTextsArePinned) {
  // Adding a migration changes this count and also the tests below that expect exactly two history
  // rows and UnsupportedSchemaVersion{3, 2}.
  ASSERT_EQ(MIGRATIONS.size(), 2u);
  EXPECT_EQ(MIGRATIONS[0].version, 1);
  EXPECT_EQ(MIGRATIONS[0].name, "initial local SQLite schema");
  EXPECT_EQ(checksum(MIGRATIONS[0].sql),
            "12c55397d3e8f2b359df4b8bff7ebb6fb7aadfc98c4df677ab34ccc4be51c030");
  EXPECT_EQ(MIGRATIONS[1].version, 2);
  EXPECT_EQ(MIGRATIONS[1].name, "session and workspace projection indexes");
  EXPECT_EQ(checksum(MIGRATIONS[1].sql),
            "93919db6ef3efd7bb7963e792c50cd7b6506b208de017e6f0fe5013470cf277c");
}

TEST(Migrations, TextsKeepTheirCommentLines) {
  const std::string_view first = MIGRATIONS[0].sql;
  EXPECT_TRUE(first.starts_with(
      "-- 青禾 V2 本地 SQLite V1。不得保存 Pi 消息正文、provider key、云 refresh token "
      "明文或卡密。\nPRAGMA foreign_keys = ON;\nPRAGMA journal_mode = WAL;\n"));
  EXPECT_TRUE(
      first.ends_with("\n-- 自有简体中文文案随应用发布，不允许云端或本地数据库覆盖安全文案。\n"));
  EXPECT_TRUE(MIGRATIONS[1].sql.starts_with(
      "-- W22/W23: only Zuvo session/workspace projection metadata and official Pi "
      "references.\n-- Pi remains the sole owner of session entries, messages, and tool "
      "state.\n"));
}

TEST(LocalStoreOpen, CreatesAMissingFileAndRecordsBothMigrationsWithOneTime) {
  TempDir dir;
  const auto path = dir.path() / "zuvo-local.sqlite3";
  // The clock gives 1'700'000'000 s plus 123'456'789 ns. History times are milliseconds, so both
  // rows read 1'700'000'000'123 and the sub-millisecond part is dropped.
  auto store = LocalStore::open(path, fixed_clock(1'700'000'000, 123'456'789));
  ASSERT_TRUE(store.ok()) << describe(store);
  EXPECT_TRUE(std::filesystem::exists(path));
  const std::vector<AppliedMigration> expected = {recorded(1, 1'700'000'000'123),
                                                  recorded(2, 1'700'000'000'123)};
  EXPECT_EQ(history_of(store->connection()), expected);

  // WAL mode is kept in the file, but foreign_keys belongs to each connection, so reading 1 here
  // shows the open itself turned it on.
  auto mode = store->connection().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode.ok() && *mode->step());
  EXPECT_EQ(*mode->text(0), "wal");
  auto keys = store->connection().prepare("PRAGMA foreign_keys");
  ASSERT_TRUE(keys.ok() && *keys->step());
  EXPECT_EQ(*keys->int64(0), 1);
}

TEST(LocalStoreOpen, OpeningACurrentDatabaseAgainChangesNothing) {
  TempDir dir;
  const auto path = dir.path() / "zuvo-local.sqlite3";
  { auto first = open_store(path); }
  // The expected rows below show that open_store records 1'700'000'000'000 ms. Reopening with a
  // later clock must keep those times and add no rows.
  const std::string before = read_bytes(path);
  auto again = LocalStore::open(path, fixed_clock(1'800'000'000));
  ASSERT_TRUE(again.ok()) << describe(again);
  const std::vector<AppliedMigration> expected = {recorded(1, 1'700'000'000'000),
                                                  recorded(2, 1'700'000'000'000)};
  EXPECT_EQ(history_of(again->connection()), expected);
  { auto closing = std::move(*again); }
  // The reopened store was moved into a scope that has ended, which closes its connection before
  // the bytes are compared with the copy taken before reopening.
  EXPECT_EQ(read_bytes(path), before);
}

TEST(LocalStoreOpen, DatabaseAtVersionOneGetsMigrationTwo) {
  TempDir dir;
  const auto path = dir.path() / "zuvo-local.sqlite3";
  {
    auto connection = raw_connection(path);
    // Only the first migration is applied, at 1'000 ms, which leaves a database one version behind
    // the built-in list.
    auto migrated = migrate(connection, 1'000, std::span(MIGRATIONS).first(1));
    ASSERT_TRUE(migrated.ok()) << describe(migrated);
  }
  auto store = LocalStore::open(path, fixed_clock(2));
  ASSERT_TRUE(store.ok()) << describe(store);
  // Migration 1 keeps its old time. Only migration 2, newly applied, gets this open's time:
  // fixed_clock(2) becomes 2'000 ms.
  const std::vector<AppliedMigration> expected = {recorded(1, 1'000), recorded(2, 2'000)};
  EXPECT_EQ(history_of(store->connection()), expected);
}

// Builds a current database, then replaces its history with `rows`.
void write_history(const std::filesystem::path& path, const std::vector<AppliedMigration>& rows) {
  // Opening first creates every table, so only the history rows written below differ from a
  // current database.
  auto store = open_store(path);
  Connection& connection = store.connection();
  exec(connection, "DELETE FROM schema_migrations");
  for (const AppliedMigration& row : rows) {
    auto insert = connection.prepare(
        "INSERT INTO schema_migrations (version, name, checksum, applied_at) "
        "VALUES (?1, ?2, ?3, ?4)");
    ASSERT_TRUE(insert.ok()) << describe(insert);
    ASSERT_TRUE(insert->bind_int64(1, row.version).ok());
    ASSERT_TRUE(insert->bind_text(2, row.name).ok());
    ASSERT_TRUE(insert->bind_text(3, row.checksum).ok());
    ASSERT_TRUE(insert->bind_int64(4, row.applied_at).ok());
    auto ran = insert->run();
    ASSERT_TRUE(ran.ok()) << describe(ran);
  }
}

TEST(LocalStoreOpen, RefusesAnInvalidHistoryAndLeavesTheFileAsItWas) {
  // Each bad row differs from a valid one in a single field, so each case reaches one check.
  const AppliedMigration one = recorded(1, 5);
  const AppliedMigration two = recorded(2, 5);
  const AppliedMigration three = {3, "future", std::string(64, '0'), 5};
  AppliedMigration renamed_one = one;
  renamed_one.name = "Initial local SQLite schema";
  AppliedMigration renamed_two = two;
  renamed_two.name.back() = 'S';
  AppliedMigration resummed_one = one;
  // Upper-casing one hex digit gives a checksum equal to the real one except in case. When that
  // character is a digit, toupper leaves it unchanged, so it is swapped between '0' and '1'
  // instead.
  resummed_one.checksum[10] = static_cast<char>(std::toupper(resummed_one.checksum[10]));
  if (resummed_one.checksum == one.checksum) {
    resummed_one.checksum[10] = resummed_one.checksum[10] == '0' ? '1' : '0';
  }
  AppliedMigration resummed_two = two;
  // The last hex digit becomes 'b' if it was 'a' and 'a' otherwise, a one-byte change.
  resummed_two.checksum.back() = resummed_two.checksum.back() == 'a' ? 'b' : 'a';
  // Copies valid row one under another version number, to build prefixes that start below 1.
  auto at_version = [&](std::int64_t version) {
    AppliedMigration row = one;
    row.version = version;
    return row;
  };
  const StoreError not_contiguous =
      StoreError::InvalidMigrationHistory{"schema_migrations is not a contiguous version prefix"};

  struct Case {
    const char* name;
    std::vector<AppliedMigration> rows;
    StoreError expected;
  };
  // The expectations fix which error each history gives. An empty table is reported as missing
  // migration 1. A row above version 2 is unsupported even where it also breaks contiguity, as in
  // "starts at version 3". Other prefixes that do not start at 1 are not contiguous. Names and
  // checksums are compared byte for byte, case included.
  const Case cases[] = {
      {"empty table",
       {},
       StoreError::InvalidMigrationHistory{"schema_migrations exists but migration 1 is missing"}},
      {"starts at version 2", {two}, not_contiguous},
      {"starts at version 0", {at_version(0)}, not_contiguous},
      {"starts at version -1", {at_version(-1)}, not_contiguous},
      {"starts at version 3", {three}, StoreError::UnsupportedSchemaVersion{3, 2}},
      {"second row is version 3", {one, three}, StoreError::UnsupportedSchemaVersion{3, 2}},
      {"third row", {one, two, three}, StoreError::UnsupportedSchemaVersion{3, 2}},
      {"first name differs in case",
       {renamed_one, two},
       StoreError::MigrationNameMismatch{1, std::string(MIGRATIONS[0].name), renamed_one.name}},
      {"second name differs in one byte",
       {one, renamed_two},
       StoreError::MigrationNameMismatch{2, std::string(MIGRATIONS[1].name), renamed_two.name}},
      {"first checksum differs in one byte",
       {resummed_one, two},
       StoreError::MigrationChecksumMismatch{1, one.checksum, resummed_one.checksum}},
      {"second checksum differs in one byte",
       {one, resummed_two},
       StoreError::MigrationChecksumMismatch{2, two.checksum, resummed_two.checksum}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "zuvo-local.sqlite3";
    write_history(path, c.rows);
    const std::string before = read_bytes(path);
    // The store that wrote the history has been destroyed by now, so the file on disk holds the
    // rows the refused open will read.
    ASSERT_FALSE(before.empty());

    auto store = LocalStore::open(path, fixed_clock(1'900'000'000));
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error(), c.expected);
    EXPECT_EQ(read_bytes(path), before);
    // A refused open must also leave no write-ahead log beside the database.
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
  }
}

TEST(LocalStoreOpen, AHistoryValueOfTheWrongTypeFailsTheRead) {
  TempDir dir;
  const auto path = dir.path() / "zuvo-local.sqlite3";
  {
    auto store = open_store(path);
    // x'00' is a blob placed in a TEXT column. Reading history must fail with SQLITE_MISMATCH
    // rather than accept the bytes as a checksum.
    exec(store.connection(), "UPDATE schema_migrations SET checksum = x'00' WHERE version = 2");
  }
  const std::string before = read_bytes(path);
  auto store = LocalStore::open(path, fixed_clock(1'900'000'000));
  ASSERT_FALSE(store.ok());
  const auto* sqlite = store.error().get_if<StoreError::Sqlite>();
  ASSERT_NE(sqlite, nullptr) << store.error();
  EXPECT_EQ(sqlite->code, SQLITE_MISMATCH);
  EXPECT_EQ(read_bytes(path), before);
}

TEST(Migrate, AFailingMigrationLeavesNeitherSchemaNorHistoryBehind) {
  TempDir dir;
  const auto path = dir.path() / "zuvo-local.sqlite3";
  {
    auto connection = raw_connection(path);
    ASSERT_TRUE(migrate(connection, 1'000, std::span(MIGRATIONS).first(1)).ok());
  }
  const std::string before = read_bytes(path);
  {
    auto connection = raw_connection(path);
    // The second migration creates a table and then inserts into a table that does not exist.
    // migrate must undo the created table as well as any history row for version 2.
    const Migration broken[] = {
        MIGRATIONS[0],
        {2, "broken",
         "CREATE TABLE half_done (x INTEGER);\nINSERT INTO no_such_table VALUES (1);\n"},
    };
    auto migrated = migrate(connection, 2'000, broken);
    ASSERT_FALSE(migrated.ok());
    ASSERT_TRUE(migrated.error().is<StoreError::Sqlite>()) << migrated.error();
    // No transaction may stay open after the failure. The file itself is compared once this
    // connection has closed.
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_FALSE(table_exists(connection, "half_done"));
    EXPECT_EQ(history_of(connection), std::vector<AppliedMigration>{recorded(1, 1'000)});
  }
  EXPECT_EQ(read_bytes(path), before);
}

TEST(LocalStoreOpen, TablesOfTheFirstMigrationWithoutHistoryFailAndStayUnchanged) {
  TempDir dir;
  const auto path = dir.path() / "zuvo-local.sqlite3";
  {
    auto connection = raw_connection(path);
    // A projects table with no schema_migrations makes applying migration 1 fail with a Sqlite
    // error. The rollback must also remove schema_migrations, which is checked below.
    exec(connection, "CREATE TABLE projects (id TEXT PRIMARY KEY)");
  }
  const std::string before = read_bytes(path);
  auto store = LocalStore::open(path, fixed_clock(1'700'000'000));
  ASSERT_FALSE(store.ok());
  EXPECT_TRUE(store.error().is<StoreError::Sqlite>()) << store.error();
  EXPECT_EQ(read_bytes(path), before);
  auto connection = raw_connection(path);
  EXPECT_FALSE(table_exists(connection, "schema_migrations"));
}

TEST(LocalStoreOpen, AFileThatIsNotADatabaseFailsInTheConnectionSettings) {
  TempDir dir;
  const auto path = dir.path() / "zuvo-local.sqlite3";
  // 4096 bytes of 'x' have no SQLite header. Opening the connection still succeeds, but the
  // settings step fails with SQLITE_NOTADB.
  const std::string garbage(4096, 'x');
  write_bytes(path, garbage);

  auto connection = Connection::open(path.native(), kOpenFlags);
  ASSERT_TRUE(connection.ok()) << describe(connection);
  auto configured = configure_connection(*connection);
  ASSERT_FALSE(configured.ok());
  const auto* sqlite = configured.error().get_if<StoreError::Sqlite>();
  ASSERT_NE(sqlite, nullptr) << configured.error();
  EXPECT_EQ(sqlite->code, SQLITE_NOTADB);

  auto store = LocalStore::open(path, fixed_clock(1'700'000'000));
  ASSERT_FALSE(store.ok());
  // LocalStore::open must fail with the same error that configure_connection gives, and the
  // garbage bytes must stay exactly as written.
  EXPECT_EQ(store.error(), configured.error());
  EXPECT_EQ(read_bytes(path), garbage);
}

TEST(LocalStoreOpen, AClockBefore1970FailsWithTheTimeError) {
  TempDir dir;
  // -86'400 s is one day before the epoch. Converting it to stored milliseconds must give
  // StoreError::Time rather than record a negative time.
  auto store = LocalStore::open(dir.path() / "zuvo-local.sqlite3", fixed_clock(-86'400));
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error(), StoreError(StoreError::Time{}));
}

TEST(LocalStoreOpen, APathWithAZeroByteIsRefused) {
  TempDir dir;
  std::string name = (dir.path() / "zuvo-local.sqlite3").string();
  // A NUL is inserted three characters from the end. SQLite takes C strings, so passing this path
  // on would cut it short at the NUL. The empty directory afterwards shows that no file was
  // created under any name.
  name.insert(name.size() - 3, 1, '\0');
  auto store = LocalStore::open(std::filesystem::path(name), fixed_clock(1'700'000'000));
  ASSERT_FALSE(store.ok());
  EXPECT_TRUE(store.error().is<StoreError::Sqlite>()) << store.error();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The one slow test: the busy timeout is only observable by waiting it out.
TEST(LocalStoreOpen, AWriterBlockedByAnotherConnectionWaitsAboutFiveSeconds) {
  TempDir dir;
  const auto path = dir.path() / "zuvo-local.sqlite3";
  auto store = open_store(path);
  auto other = raw_connection(path);
  // BEGIN IMMEDIATE takes the write lock on the other connection. The store's insert can then only
  // wait out its busy timeout and fail.
  exec(other, "BEGIN IMMEDIATE");

  const auto started = std::chrono::steady_clock::now();
  auto written = store.connection().execute_batch("INSERT INTO app_settings VALUES ('k', '{}', 1)");
  const auto waited = std::chrono::steady_clock::now() - started;

  ASSERT_FALSE(written.ok());
  const auto* sqlite = written.error().get_if<StoreError::Sqlite>();
  ASSERT_NE(sqlite, nullptr) << written.error();
  // The low byte is masked because SQLite may report an extended code whose primary code is
  // SQLITE_BUSY.
  EXPECT_EQ(sqlite->code & 0xff, SQLITE_BUSY);
  // A wait of at least 4.5 s shows a timeout of about five seconds. The 30 s bound only catches a
  // far longer timeout.
  EXPECT_GE(waited, std::chrono::milliseconds(4'500));
  EXPECT_LT(waited, std::chrono::seconds(30));
}

}  // namespace
}  // namespace zuvo::local_store
