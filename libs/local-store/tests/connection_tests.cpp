/*
 * Exercises Connection and Statement on a raw database file in a temporary directory. The tests
 * cover strict typed column reads, binding text with zero bytes, non-ASCII text and empty views,
 * refusal of multi-statement or zero-byte SQL, run on a row-returning query, and transaction
 * rollback and begin failures. Each test gets a fresh fixture, so tables made in one never reach
 * another.
 */
#include "zuvo/local_store/connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "store_test_support.hpp"

namespace zuvo::local_store {
namespace {

using testing::describe;
using testing::exec;
using testing::TempDir;

class ConnectionTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // dir_ is declared first, so the directory exists before the connection opens and is destroyed
  // after it.
  Connection db_ = testing::raw_connection(dir_.path() / "db.sqlite3");
};

TEST_F(ConnectionTest, ColumnReadsRefuseEveryOtherStoredType) {
  enum Reader { Text, OptionalText, Int64, OptionalInt64 };
  struct Case {
    const char* name;
    const char* value;  // an SQL literal
    Reader reader;
    bool ok;
  };
  // Every failing case must report SQLITE_MISMATCH, which shows the readers refuse by stored type
  // instead of converting; '5' read as an integer is one example.
  const Case cases[] = {
      {"text as text", "'5'", Text, true},
      {"integer as text", "5", Text, false},
      {"real as text", "5.0", Text, false},
      {"blob as text", "x'35'", Text, false},
      {"null as text", "NULL", Text, false},
      {"null as optional text", "NULL", OptionalText, true},
      {"integer as optional text", "5", OptionalText, false},
      {"integer as integer", "5", Int64, true},
      {"text digits as integer", "'5'", Int64, false},
      {"real as integer", "5.0", Int64, false},
      {"null as integer", "NULL", Int64, false},
      {"null as optional integer", "NULL", OptionalInt64, true},
      {"text as optional integer", "'5'", OptionalInt64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto statement = db_.prepare(std::string("SELECT ") + c.value);
    ASSERT_TRUE(statement.ok()) << describe(statement);
    ASSERT_TRUE(*statement->step());
    std::optional<StoreError> error;
    // capture keeps only the error, so one switch serves readers with different value types.
    auto capture = [&](const auto& read) {
      if (!read.ok()) error = read.error();
    };
    switch (c.reader) {
      case Text:
        capture(statement->text(0));
        break;
      case OptionalText:
        capture(statement->optional_text(0));
        break;
      case Int64:
        capture(statement->int64(0));
        break;
      case OptionalInt64:
        capture(statement->optional_int64(0));
        break;
    }
    EXPECT_EQ(!error.has_value(), c.ok);
    if (error) {
      const auto* sqlite = error->get_if<StoreError::Sqlite>();
      ASSERT_NE(sqlite, nullptr) << *error;
      EXPECT_EQ(sqlite->code, SQLITE_MISMATCH);
    }
  }
}

TEST_F(ConnectionTest, TextKeepsEmbeddedZeroBytesAndNonAsciiText) {
  auto statement = db_.prepare("SELECT ?1");
  ASSERT_TRUE(statement.ok());
  // Eight bytes: two Chinese characters of three UTF-8 bytes each, a zero byte, then 'b'.
  const std::string value("项目\0b", 8);
  ASSERT_TRUE(statement->bind_text(1, value).ok());
  ASSERT_TRUE(*statement->step());
  EXPECT_EQ(*statement->text(0), value);
}

TEST_F(ConnectionTest, AnEmptyTextIsBoundAsTextNeverAsNull) {
  // A default string_view has a null data pointer. Both views must read back as empty text,
  // because text(0) would fail on NULL.
  for (std::string_view empty : {std::string_view(), std::string_view("")}) {
    auto statement = db_.prepare("SELECT ?1");
    ASSERT_TRUE(statement.ok());
    ASSERT_TRUE(statement->bind_text(1, empty).ok());
    ASSERT_TRUE(*statement->step());
    auto read = statement->text(0);
    ASSERT_TRUE(read.ok()) << describe(read);
    EXPECT_EQ(*read, "");
  }
}

TEST_F(ConnectionTest, PrepareRefusesASecondStatementButNotATrailingComment) {
  // A trailing comment after the only statement is allowed, while a real second statement is
  // refused.
  EXPECT_TRUE(db_.prepare("SELECT 1; -- done\n").ok());
  auto two = db_.prepare("SELECT 1; DROP TABLE x");
  ASSERT_FALSE(two.ok());
  EXPECT_TRUE(two.error().is<StoreError::Sqlite>());
}

TEST_F(ConnectionTest, SqlWithAZeroByteIsRefusedRatherThanCutShort) {
  exec(db_, "CREATE TABLE t (x INTEGER)");
  // A count of 0 afterwards shows not even the insert before the zero byte ran.
  const std::string sql = std::string("INSERT INTO t VALUES (1);") + '\0' + "DROP TABLE t";
  EXPECT_FALSE(db_.prepare(sql).ok());
  EXPECT_FALSE(db_.execute_batch(sql).ok());
  auto count = db_.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.ok() && *count->step());
  EXPECT_EQ(*count->int64(0), 0);
}

TEST_F(ConnectionTest, RunRefusesAStatementThatReturnsRows) {
  auto statement = db_.prepare("SELECT 1");
  ASSERT_TRUE(statement.ok());
  // SELECT 1 yields a row, so run must report misuse.
  EXPECT_FALSE(statement->run().ok());
}

TEST_F(ConnectionTest, AFailedTransactionBodyRollsBackAndKeepsTheFirstError) {
  exec(db_, "CREATE TABLE t (x INTEGER)");
  auto outcome = db_.with_deferred_transaction([&]() -> StoreResult<void> {
    exec(db_, "INSERT INTO t VALUES (1)");
    // The insert succeeded before the body failed. The count of 0 below shows it was rolled back,
    // and the error returned is the body's own.
    return core::err(StoreError::NotFound{"thing", "id"});
  });
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error(), StoreError(StoreError::NotFound{"thing", "id"}));
  EXPECT_FALSE(db_.in_transaction());
  auto count = db_.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count.ok() && *count->step());
  EXPECT_EQ(*count->int64(0), 0);
}

TEST_F(ConnectionTest, ATransactionThatCannotBeginReportsWhy) {
  // A raw BEGIN leaves a transaction open, so the wrapper's own begin fails and the body never
  // runs.
  exec(db_, "BEGIN");
  bool ran = false;
  auto outcome = db_.with_deferred_transaction([&]() -> StoreResult<void> {
    ran = true;
    return {};
  });
  EXPECT_FALSE(outcome.ok());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(db_.in_transaction());  // the outer transaction is not ours to end
}

}  // namespace
}  // namespace zuvo::local_store
