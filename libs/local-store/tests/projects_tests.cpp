/*
 * Tests ProjectsRepository on a fresh temporary store: create, lookup by id and by canonical path,
 * list order, update, and refusal of duplicates, unknown ids and wrongly typed stored values. The
 * Projects fixture opens one store per test and builds the repository on its connection. Its
 * helpers turn a failed call into a test failure, so tests can compare plain values.
 */
#include "zuvo/local_store/projects.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_test_support.hpp"
#include "zuvo/local_store/trust.hpp"

namespace zuvo::local_store::projects {
namespace {

using testing::describe;
using testing::exec;
using testing::open_store;
using testing::TempDir;

// Fields go in the order id, path, display name, last-opened time, created_at, updated_at. Only
// id, path and updated_at vary here; created_at is fixed at 10.
Project project(std::string id, std::string path, std::int64_t updated_at) {
  return Project{std::move(id), std::move(path), "name", std::nullopt, 10, updated_at};
}

class Projects : public ::testing::Test {
 protected:
  TempDir dir_;
  // Members initialize in declaration order: the directory first, then the store opened inside it,
  // then the repository that holds the store's connection.
  LocalStore store_ = open_store(dir_.path() / "zuvo-local.sqlite3");
  ProjectsRepository repo_{store_.connection()};

  void create(const Project& p) {
    auto created = repo_.create(p);
    ASSERT_TRUE(created.ok()) << describe(created);
  }
  std::vector<Project> list() {
    auto all = repo_.list();
    EXPECT_TRUE(all.ok()) << describe(all);
    return all.ok() ? *all : std::vector<Project>{};
  }
};

TEST_F(Projects, ListIsEmptyOnAFreshDatabase) { EXPECT_TRUE(list().empty()); }

TEST_F(Projects, ListPutsRecentUpdatesFirstAndBreaksTiesByAscendingId) {
  create(project("project_b", "/b", 5));
  create(project("project_c", "/c", 9));
  create(project("project_a", "/a", 5));
  std::vector<std::string> ids;
  for (const Project& p : list()) ids.push_back(p.id);
  // project_c has the newest updated_at, 9. The tie at 5 between project_b and project_a goes to
  // the smaller id, project_a.
  EXPECT_EQ(ids, (std::vector<std::string>{"project_c", "project_a", "project_b"}));
}

TEST_F(Projects, CreatedProjectReadsBackByIdAndByPath) {
  // A non-ASCII path and name, plus a set last-opened time, show that every field reads back
  // unchanged. The second project leaves last-opened empty.
  Project stored{"project_1", "/home/u/代码", "代码", 42, 10, 11};
  create(stored);
  Project never_opened{"project_2", "/home/u/other", "other", std::nullopt, 1, 2};
  create(never_opened);

  auto by_id = repo_.get("project_1");
  ASSERT_TRUE(by_id.ok()) << describe(by_id);
  EXPECT_EQ(*by_id, stored);
  auto by_path = repo_.get_by_canonical_path("/home/u/other");
  ASSERT_TRUE(by_path.ok()) << describe(by_path);
  EXPECT_EQ(*by_path, never_opened);
  auto missing = repo_.get("project_3");
  ASSERT_TRUE(missing.ok()) << describe(missing);
  // A missing id is a successful read of an empty optional, not an error.
  EXPECT_FALSE(missing->has_value());
}

TEST_F(Projects, PathLookupIsByteExact) {
  create(project("project_1", "/home/u/Work", 1));
  // A trailing slash, changed case and a trailing "/." all miss. The lookup does no normalizing,
  // so callers must pass the canonical form.
  for (const char* other : {"/home/u/Work/", "/home/u/work", "/home/u/WORK", "/home/u/Work/."}) {
    SCOPED_TRACE(other);
    auto found = repo_.get_by_canonical_path(other);
    ASSERT_TRUE(found.ok()) << describe(found);
    EXPECT_FALSE(found->has_value());
  }
}

TEST_F(Projects, DuplicateIdOrPathIsRefusedAndLeavesTheTableAsItWas) {
  create(project("project_1", "/a", 1));
  auto same_id = repo_.create(project("project_1", "/b", 2));
  auto same_path = repo_.create(project("project_2", "/a", 3));
  ASSERT_FALSE(same_id.ok());
  ASSERT_FALSE(same_path.ok());
  EXPECT_TRUE(same_id.error().is<StoreError::Sqlite>());
  EXPECT_TRUE(same_path.error().is<StoreError::Sqlite>());
  // The duplicate id and the duplicate canonical_path both fail with Sqlite errors. Neither leaves
  // a row behind or a transaction open.
  EXPECT_EQ(list(), std::vector<Project>{project("project_1", "/a", 1)});
  EXPECT_FALSE(store_.connection().in_transaction());
}

TEST_F(Projects, UpdateRewritesEverythingButCreatedAt) {
  create(Project{"project_1", "/old", "old", std::nullopt, 10, 11});
  auto updated = repo_.update(Project{"project_1", "/new", "new", 99, 500, 100});
  ASSERT_TRUE(updated.ok()) << describe(updated);
  auto read = repo_.get("project_1");
  ASSERT_TRUE(read.ok() && read->has_value()) << describe(read);
  // The stored created_at stays 10 although the update carried 500. Every other field takes the
  // new value.
  EXPECT_EQ(**read, (Project{"project_1", "/new", "new", 99, 10, 100}));
}

TEST_F(Projects, UpdateOfAnUnknownIdIsNotFoundAndChangesNothing) {
  create(project("project_1", "/a", 1));
  auto updated = repo_.update(project("project_9", "/z", 2));
  ASSERT_FALSE(updated.ok());
  // An update that matches no row fails with NotFound, naming the entity kind and the id, rather
  // than succeeding silently.
  EXPECT_EQ(updated.error(), StoreError(StoreError::NotFound{"project", "project_9"}));
  EXPECT_EQ(list(), std::vector<Project>{project("project_1", "/a", 1)});
  EXPECT_FALSE(store_.connection().in_transaction());
}

TEST_F(Projects, AStoredValueOfTheWrongTypeFailsTheRead) {
  // Another writer of the same file could leave such rows; they must not be
  // read as plausible values (1.5 as 1, "soon" as 0, bytes as a path).
  struct Case {
    const char* name;
    const char* row;
  };
  const Case cases[] = {
      {"text time", "('project_x', '/x', 'x', NULL, 'soon', 1)"},
      {"real time", "('project_x', '/x', 'x', 1.5, 1, 1)"},
      {"blob path", "('project_x', x'2f78', 'x', NULL, 1, 1)"},
      {"blob name", "('project_x', '/x', x'78', NULL, 1, 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(store_.connection(), "DELETE FROM projects");
    // Raw inserts bypass the repository. Each case breaks one column's type, and both get and list
    // must then fail.
    exec(store_.connection(), std::string("INSERT INTO projects VALUES ") + c.row);
    auto by_id = repo_.get("project_x");
    ASSERT_FALSE(by_id.ok());
    const auto* sqlite = by_id.error().get_if<StoreError::Sqlite>();
    ASSERT_NE(sqlite, nullptr) << by_id.error();
    auto all = repo_.list();
    EXPECT_FALSE(all.ok());
  }
}

}  // namespace
}  // namespace zuvo::local_store::projects
