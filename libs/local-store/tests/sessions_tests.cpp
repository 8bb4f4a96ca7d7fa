/*
 * Checks the sessions repository's paged listing and the decoding of one stored session row. Each
 * fixture test opens a fresh store in a temporary folder and seeds two projects and one profile.
 * It then writes session_index rows through `add` or raw SQL and reads them back through
 * `list_page` for project p1. Pages come newest first by last activity, and a cursor holding the
 * last item's time and id lets the next call resume after it. `decode_session` is tested without a
 * database: it turns the stats JSON into three unsigned counts or a typed error.
 */
#include "zuvo/local_store/sessions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_test_support.hpp"

namespace zuvo::local_store::sessions {
namespace {

using testing::describe;
using testing::exec;
using testing::open_store;
using testing::TempDir;

// Default stats for `add`, and the text the DecodeSession cases expect to decode to counts 3, 1
// and 1.
constexpr const char* kStats = R"({"entryCount":3,"userTurnCount":1,"assistantTurnCount":1})";

class Sessions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Project p2 exists only so a session can belong to another project and be filtered out;
    // 'prof' is the profile every `add` row names.
    exec(db(),
         "INSERT INTO projects VALUES ('p1', '/a', 'a', NULL, 1, 1), ('p2', '/b', 'b', NULL, 1, 1);"
         "INSERT INTO pi_profiles VALUES ('prof', 'shared', '/agent', 'shared', 1, NULL);");
  }

  Connection& db() { return store_.connection(); }

  // Writes one row with first_seen_at fixed at 1 and path "/sessions/<id>"; an absent archived_at
  // is bound as a nullable value. A failed ASSERT here returns only from this helper, so the
  // calling test keeps running.
  void add(const std::string& id, std::int64_t last_seen_at,
           std::optional<std::int64_t> archived_at = std::nullopt,
           const std::string& project = "p1", const std::string& stats = kStats) {
    auto insert = db().prepare(
        "INSERT INTO session_index (id, project_id, pi_profile_id, session_path, first_seen_at, "
        "last_seen_at, stats_json, archived_at) VALUES (?1, ?2, 'prof', ?3, 1, ?4, ?5, ?6)");
    ASSERT_TRUE(insert.ok()) << describe(insert);
    ASSERT_TRUE(insert->bind_text(1, id).ok());
    ASSERT_TRUE(insert->bind_text(2, project).ok());
    ASSERT_TRUE(insert->bind_text(3, "/sessions/" + id).ok());
    ASSERT_TRUE(insert->bind_int64(4, last_seen_at).ok());
    ASSERT_TRUE(insert->bind_text(5, stats).ok());
    ASSERT_TRUE(insert->bind_optional_int64(6, archived_at).ok());
    auto ran = insert->run();
    ASSERT_TRUE(ran.ok()) << describe(ran);
  }

  // Always lists project p1. On failure it records a non-fatal failure and returns an empty page,
  // so the caller's comparisons fail instead of reading an error as a page.
  SessionPage page(SessionArchiveFilter filter, std::optional<SessionCursor> cursor,
                   std::uint32_t limit) {
    auto result = repo_.list_page("p1", filter, cursor, limit);
    EXPECT_TRUE(result.ok()) << describe(result);
    return result.ok() ? *result : SessionPage{};
  }

  // Keeps page order, so comparisons check ordering as well as membership.
  static std::vector<std::string> ids(const SessionPage& p) {
    std::vector<std::string> out;
    for (const SessionProjection& s : p.items) out.push_back(s.id);
    return out;
  }

  // Declaration order matters: store_ opens a file under dir_, and repo_ takes store_'s
  // connection, so members are built in this order.
  TempDir dir_;
  LocalStore store_ = open_store(dir_.path() / "zuvo-local.sqlite3");
  SessionsRepository repo_{db()};
};

TEST_F(Sessions, LimitMustLieBetweenOneAndOneHundred) {
  add("s1", 10);
  // Zero, one past the upper bound and the largest 32-bit value all give the same InvalidArgument;
  // the lines after show that 1 and 100 are both accepted.
  for (std::uint32_t limit : {0u, 101u, 4'294'967'295u}) {
    SCOPED_TRACE(limit);
    auto result = repo_.list_page("p1", SessionArchiveFilter::All, std::nullopt, limit);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              StoreError(StoreError::InvalidArgument{"limit", "must be between 1 and 100"}));
  }
  EXPECT_EQ(ids(page(SessionArchiveFilter::All, std::nullopt, 1)), std::vector<std::string>{"s1"});
  EXPECT_EQ(ids(page(SessionArchiveFilter::All, std::nullopt, 100)),
            std::vector<std::string>{"s1"});
}

TEST_F(Sessions, ACursorFollowsOnlyWhenMoreSessionsRemain) {
  add("s1", 10);
  add("s2", 20);
  add("s3", 30);
  // With three rows and limit 3 the page is exactly full, and no cursor is expected because
  // nothing remains.
  const SessionPage exact = page(SessionArchiveFilter::All, std::nullopt, 3);
  EXPECT_EQ(ids(exact), (std::vector<std::string>{"s3", "s2", "s1"}));
  EXPECT_FALSE(exact.next_cursor.has_value());

  const SessionPage first = page(SessionArchiveFilter::All, std::nullopt, 2);
  EXPECT_EQ(ids(first), (std::vector<std::string>{"s3", "s2"}));
  ASSERT_TRUE(first.next_cursor.has_value());
  // The cursor is the last returned item's activity time and id: s2 at 20, so the next page starts
  // below it.
  EXPECT_EQ(*first.next_cursor, (SessionCursor{20, "s2"}));

  const SessionPage second = page(SessionArchiveFilter::All, first.next_cursor, 2);
  EXPECT_EQ(ids(second), std::vector<std::string>{"s1"});
  EXPECT_FALSE(second.next_cursor.has_value());
}

// s-a and s-b share time 50, so the id breaks the tie, larger first. Carrying the id in the cursor
// lets page two return s-a without repeating s-b or skipping the tie.
TEST_F(Sessions, EqualActivityTimesAreOrderedByDescendingIdAcrossPages) {
  add("s-a", 50);
  add("s-b", 50);
  add("s-c", 40);
  const SessionPage first = page(SessionArchiveFilter::All, std::nullopt, 1);
  EXPECT_EQ(ids(first), std::vector<std::string>{"s-b"});
  ASSERT_TRUE(first.next_cursor.has_value());
  const SessionPage second = page(SessionArchiveFilter::All, first.next_cursor, 1);
  EXPECT_EQ(ids(second), std::vector<std::string>{"s-a"});
  const SessionPage third = page(SessionArchiveFilter::All, second.next_cursor, 1);
  EXPECT_EQ(ids(third), std::vector<std::string>{"s-c"});
}

TEST_F(Sessions, FiltersSelectActiveArchivedOrAllSessionsOfOneProject) {
  add("active", 10);
  // Archived at 25; the All filter still places it by its activity time 20, ahead of "active" at
  // 10.
  add("archived", 20, 25);
  add("elsewhere", 30, std::nullopt, "p2");
  EXPECT_EQ(ids(page(SessionArchiveFilter::ActiveOnly, std::nullopt, 10)),
            std::vector<std::string>{"active"});
  EXPECT_EQ(ids(page(SessionArchiveFilter::ArchivedOnly, std::nullopt, 10)),
            std::vector<std::string>{"archived"});
  EXPECT_EQ(ids(page(SessionArchiveFilter::All, std::nullopt, 10)),
            (std::vector<std::string>{"archived", "active"}));
  // An unknown project is not an error: it yields an ok, empty page.
  auto unknown = repo_.list_page("no-such-project", SessionArchiveFilter::All, std::nullopt, 10);
  ASSERT_TRUE(unknown.ok()) << describe(unknown);
  EXPECT_TRUE(unknown->items.empty());
}

TEST_F(Sessions, AProjectionCarriesTheRowAndItsCounts) {
  // Raw inserts fill every column, including the nullable ones `add` never sets. The extra "other"
  // stats member must be ignored, and s2 has a non-null last column.
  exec(db(),
       "INSERT INTO session_index VALUES ('s1', 'p1', 'prof', '/s1', 'first', 5, 9, 'e9', "
       "'{\"entryCount\":7,\"userTurnCount\":2,\"assistantTurnCount\":3,\"other\":true}', "
       "NULL, NULL, NULL);"
       "INSERT INTO session_index VALUES ('s2', 'p1', 'prof', '/s2', NULL, 6, 8, NULL, "
       "'{\"entryCount\":0,\"userTurnCount\":0,\"assistantTurnCount\":0}', 's1', 'e4', 100)");
  const SessionPage all = page(SessionArchiveFilter::All, std::nullopt, 10);
  ASSERT_EQ(all.items.size(), 2u);
  EXPECT_EQ(all.items[0], (SessionProjection{"s1", "p1", "prof", "/s1", "first", std::nullopt,
                                             std::nullopt, 5, 9, "e9", std::nullopt, 7, 2, 3}));
  EXPECT_EQ(all.items[1], (SessionProjection{"s2", "p1", "prof", "/s2", std::nullopt, "s1", "e4", 6,
                                             8, std::nullopt, 100, 0, 0, 0}));
}

// Counts must be plain JSON integers from 0 to 2^64-1. 3.0 and 1e2 are refused although integral,
// and the empty-object and non-object cases report entryCount, the first of the three names.
TEST(DecodeSession, StatisticsMustHoldThreeNonNegativeIntegers) {
  struct Case {
    const char* name;
    const char* stats;
    std::optional<StoreError> expected;  // none: decodes to 3, 1, 1
  };
  const StoreError entry = StoreError::InvalidCount{"entryCount"};
  const Case cases[] = {
      {"valid", kStats, std::nullopt},
      {"extra members ignored",
       R"({"x":[1],"entryCount":3,"userTurnCount":1,"assistantTurnCount":1})", std::nullopt},
      {"entryCount -1", R"({"entryCount":-1,"userTurnCount":1,"assistantTurnCount":1})", entry},
      {"entryCount 2.5", R"({"entryCount":2.5,"userTurnCount":1,"assistantTurnCount":1})", entry},
      {"entryCount 3.0", R"({"entryCount":3.0,"userTurnCount":1,"assistantTurnCount":1})", entry},
      {"entryCount 1e2", R"({"entryCount":1e2,"userTurnCount":1,"assistantTurnCount":1})", entry},
      {"entryCount as string", R"({"entryCount":"3","userTurnCount":1,"assistantTurnCount":1})",
       entry},
      {"entryCount beyond 64 bits",
       R"({"entryCount":18446744073709551616,"userTurnCount":1,"assistantTurnCount":1})", entry},
      {"entryCount null", R"({"entryCount":null,"userTurnCount":1,"assistantTurnCount":1})", entry},
      {"empty object", "{}", entry},
      {"array", "[3,1,1]", entry},
      {"number", "3", entry},
      {"userTurnCount true", R"({"entryCount":3,"userTurnCount":true,"assistantTurnCount":1})",
       StoreError::InvalidCount{"userTurnCount"}},
      {"missing assistantTurnCount", R"({"entryCount":3,"userTurnCount":1})",
       StoreError::InvalidCount{"assistantTurnCount"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the stats text varies between cases; the other fields are fixed fillers.
    StoredSession stored{"s",          "p", "prof", "/s",         std::nullopt, std::nullopt,
                         std::nullopt, 1,   2,      std::nullopt, c.stats,      std::nullopt};
    auto decoded = decode_session(stored);
    if (!c.expected) {
      ASSERT_TRUE(decoded.ok()) << describe(decoded);
      EXPECT_EQ(decoded->entry_count, 3u);
      EXPECT_EQ(decoded->user_turn_count, 1u);
      EXPECT_EQ(decoded->assistant_turn_count, 1u);
    } else {
      ASSERT_FALSE(decoded.ok());
      EXPECT_EQ(decoded.error(), *c.expected);
    }
  }
}

// 18446744073709551615 is the largest unsigned 64-bit value and decodes, while the previous test
// refuses one more. Text that is not valid JSON fails as a Json error rather than InvalidCount.
TEST(DecodeSession, LargestCountsAndTextThatIsNotJson) {
  StoredSession stored{
      "s",
      "p",
      "prof",
      "/s",
      std::nullopt,
      std::nullopt,
      std::nullopt,
      1,
      2,
      std::nullopt,
      R"({"entryCount":18446744073709551615,"userTurnCount":0,"assistantTurnCount":0})",
      std::nullopt};
  auto decoded = decode_session(stored);
  ASSERT_TRUE(decoded.ok()) << describe(decoded);
  EXPECT_EQ(decoded->entry_count, 18'446'744'073'709'551'615u);

  const std::string valid = kStats;
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"unclosed object", "{"},
      {"words", "not json"},
      {"text after the value", valid + "x"},
      {"byte-order mark", "\xEF\xBB\xBF" + valid},
      {"zero byte then more text", valid + std::string(1, '\0') + "x"},
      {"nested 128 deep", std::string(128, '[') + std::string(128, ']')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same record is reused; only its stats text changes per case.
    stored.stats_json = c.text;
    auto failed = decode_session(stored);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().is<StoreError::Json>()) << failed.error();
  }
}

// A page of active sessions must come straight off the index, already in page
// order; a query change that falls back to a scan or a sort shows up here.
TEST_F(Sessions, TheActivePageQueryWalksItsIndexWithoutSorting) {
  auto plan =
      db().prepare("EXPLAIN QUERY PLAN " + session_page_sql(SessionArchiveFilter::ActiveOnly));
  ASSERT_TRUE(plan.ok()) << describe(plan);
  std::string details;
  while (true) {
    auto row = plan->step();
    ASSERT_TRUE(row.ok()) << describe(row);
    if (!*row) break;
    // Column 3 of an EXPLAIN QUERY PLAN row is its detail text.
    details += *plan->text(3) + "\n";
  }
  EXPECT_NE(
      details.find("USING INDEX idx_session_project_activity (project_id=? AND archived_at=?)"),
      std::string::npos)
      << details;
  // SQLite reports a TEMP B-TREE when it must sort rows itself, which would mean the index no
  // longer gives page order.
  EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
}

TEST_F(Sessions, OneBadRowFailsTheWholePage) {
  add("good", 20);
  // The bad row is older than the good one, yet the whole page fails rather than dropping it.
  add("bad", 10, std::nullopt, "p1", R"({"entryCount":-1})");
  auto result = repo_.list_page("p1", SessionArchiveFilter::All, std::nullopt, 10);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), StoreError(StoreError::InvalidCount{"entryCount"}));

  // The stats become '{}', which would decode as InvalidCount. Text in last_seen_at sorts above
  // numbers, so the bad row comes first even at limit 1, and the Sqlite error shows the mistyped
  // column fails before the stats are decoded.
  exec(db(), "UPDATE session_index SET stats_json = '{}', last_seen_at = 'late' WHERE id = 'bad'");
  auto mistyped = repo_.list_page("p1", SessionArchiveFilter::All, std::nullopt, 1);
  ASSERT_FALSE(mistyped.ok());
  EXPECT_TRUE(mistyped.error().is<StoreError::Sqlite>()) << mistyped.error();
}

}  // namespace
}  // namespace zuvo::local_store::sessions
