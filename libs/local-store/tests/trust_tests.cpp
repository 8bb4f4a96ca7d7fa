/*
 * Tests `ProjectTrustRepository::set` against a migrated store seeded with project_1. Decisions
 * are read back through raw SQL, one line per row. The tests check the stored decision words and
 * that a second decision for a project replaces the first. They also check that digest and time
 * rules are refused before any write, and that a missing project fails through the database
 * without leaving a transaction open.
 */
#include "zuvo/local_store/trust.hpp"

#include <gtest/gtest.h>

#include <string>

#include "store_test_support.hpp"
#include "zuvo/local_store/projects.hpp"

namespace zuvo::local_store::trust {
namespace {

using testing::describe;
using testing::exec;
using testing::open_store;
using testing::TempDir;

// The accepted shape: "sha256:" and 64 lower-case hex digits. The refusal cases are built by
// changing it.
const std::string kDigest = "sha256:" + std::string(64, 'a');

class Trust : public ::testing::Test {
 protected:
  void SetUp() override {
    // The only project at the start; the tests use project_9 as an id with no project row.
    exec(store_.connection(), "INSERT INTO projects VALUES ('project_1', '/p', 'p', NULL, 1, 1)");
  }

  // Every stored decision as "project decision digest time".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto statement = store_.connection().prepare(
        "SELECT project_id, decision, path_digest, decided_at FROM project_trust_decisions "
        "ORDER BY project_id");
    EXPECT_TRUE(statement.ok()) << describe(statement);
    // Stops quietly on a step error or the last row, so a failed read shows up as fewer rows.
    while (statement.ok()) {
      auto row = statement->step();
      if (!row.ok() || !*row) break;
      out.push_back(*statement->text(0) + " " + *statement->text(1) + " " + *statement->text(2) +
                    " " + std::to_string(*statement->int64(3)));
    }
    return out;
  }

  TempDir dir_;
  LocalStore store_ = open_store(dir_.path() / "zuvo-local.sqlite3");
  ProjectTrustRepository repo_{store_.connection()};
};

TEST_F(Trust, DecisionsAreStoredAsTheirTexts) {
  exec(store_.connection(),
       "INSERT INTO projects VALUES ('project_2', '/q', 'q', NULL, 1, 1);"
       "INSERT INTO projects VALUES ('project_3', '/r', 'r', NULL, 1, 1)");
  // A decided_at of 0 is accepted; only negative times are refused.
  ASSERT_TRUE(repo_.set({"project_1", TrustDecision::Trusted, kDigest, 0}).ok());
  ASSERT_TRUE(repo_.set({"project_2", TrustDecision::Untrusted, kDigest, 1}).ok());
  ASSERT_TRUE(repo_.set({"project_3", TrustDecision::Ask, kDigest, 2}).ok());
  EXPECT_EQ(rows(), (std::vector<std::string>{"project_1 trusted " + kDigest + " 0",
                                              "project_2 untrusted " + kDigest + " 1",
                                              "project_3 ask " + kDigest + " 2"}));
}

TEST_F(Trust, ASecondDecisionReplacesTheFirst) {
  ASSERT_TRUE(repo_.set({"project_1", TrustDecision::Trusted, kDigest, 5}).ok());
  const std::string other = "sha256:" + std::string(64, '0');
  auto second = repo_.set({"project_1", TrustDecision::Untrusted, other, 6});
  ASSERT_TRUE(second.ok()) << describe(second);
  // Exactly one row remains, and its decision, digest and time all come from the second call.
  EXPECT_EQ(rows(), std::vector<std::string>{"project_1 untrusted " + other + " 6"});
}

TEST_F(Trust, RefusesBadDigestsAndNegativeTimesBeforeTouchingTheDatabase) {
  std::string upper_digit = kDigest;
  // Index 20 lies past the seven-character prefix, so one hex digit becomes upper case.
  upper_digit[20] = 'A';
  struct Case {
    const char* name;
    std::string digest;
    std::int64_t decided_at;
    StoreError expected;
  };
  const StoreError bad_digest =
      StoreError::InvalidArgument{"path_digest", "必须是小写 sha256 摘要"};
  const Case cases[] = {
      {"one upper-case digit", upper_digit, 0, bad_digest},
      {"63 digits", kDigest.substr(0, 70), 0, bad_digest},
      {"65 digits", kDigest + "a", 0, bad_digest},
      {"upper-case prefix", "SHA256:" + std::string(64, 'a'), 0, bad_digest},
      {"other prefix", "sha512:" + std::string(64, 'a'), 0, bad_digest},
      {"non-hex letter", "sha256:" + std::string(63, 'a') + "g", 0, bad_digest},
      {"empty", "", 0, bad_digest},
      {"negative time", kDigest, -1, StoreError::InvalidArgument{"decided_at", "不能为负数"}},
      {"both wrong, digest first", "", -1, bad_digest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No project row has this id: had the write been tried first, the foreign
    // key would answer instead of the argument check.
    auto set = repo_.set({"project_9", TrustDecision::Trusted, c.digest, c.decided_at});
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error(), c.expected);
  }
  // No refused call wrote a row.
  EXPECT_TRUE(rows().empty());
}

TEST_F(Trust, ADecisionForAMissingProjectFailsThroughTheForeignKey) {
  auto set = repo_.set({"project_9", TrustDecision::Trusted, kDigest, 1});
  ASSERT_FALSE(set.ok());
  EXPECT_TRUE(set.error().is<StoreError::Sqlite>()) << set.error();
  EXPECT_TRUE(rows().empty());
  // The failed write leaves no transaction open on the shared connection.
  EXPECT_FALSE(store_.connection().in_transaction());
}

}  // namespace
}  // namespace zuvo::local_store::trust
