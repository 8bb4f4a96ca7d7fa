/*
 * Reads and writes rows of the projects table through one connection. Lookups by id or by
 * canonical path share get_one, which binds a single text key and turns the first row, if any,
 * into a Project through project_from_row. list walks every row, most recently updated first.
 * create and update each run one statement inside a deferred transaction, and update reports
 * NotFound when no row has the given id. Every select lists its columns in the order
 * project_from_row reads them by index.
 */
#include "zuvo/local_store/projects.hpp"

#include <utility>

#include "zuvo/core/try.hpp"

namespace zuvo::local_store::projects {

namespace {

// Column order here is the order project_from_row reads by index, so changing one needs the same
// change in the other.
constexpr std::string_view kSelectById =
    "SELECT id, canonical_path, display_name, last_opened_at, created_at, updated_at "
    "FROM projects WHERE id = ?1";
constexpr std::string_view kSelectByCanonicalPath =
    "SELECT id, canonical_path, display_name, last_opened_at, created_at, updated_at "
    "FROM projects WHERE canonical_path = ?1";
// Newest update first; id breaks ties, so rows with equal updated_at come back in the same order
// on every call.
constexpr std::string_view kSelectAll =
    "SELECT id, canonical_path, display_name, last_opened_at, created_at, updated_at "
    "FROM projects ORDER BY updated_at DESC, id";
constexpr std::string_view kInsert =
    "INSERT INTO projects (id, canonical_path, display_name, last_opened_at, created_at, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// ?1 only finds the row and is never written; created_at is not bound, so an update never changes
// it.
constexpr std::string_view kUpdate =
    "UPDATE projects SET canonical_path = ?2, display_name = ?3, last_opened_at = ?4, "
    "updated_at = ?5 WHERE id = ?1";

}  // namespace

// Reads indices 0 to 5 in select order; only last_opened_at may be NULL, and any other column
// holding a different stored type fails with a mismatch error.
StoreResult<Project> project_from_row(const Statement& row) {
  ZUVO_TRY(auto id, row.text(0));
  ZUVO_TRY(auto canonical_path, row.text(1));
  ZUVO_TRY(auto display_name, row.text(2));
  ZUVO_TRY(auto last_opened_at, row.optional_int64(3));
  ZUVO_TRY(auto created_at, row.int64(4));
  ZUVO_TRY(auto updated_at, row.int64(5));
  return Project{
      std::move(id), std::move(canonical_path), std::move(display_name), last_opened_at, created_at,
      updated_at};
}

// Only the first returned row is decoded; no row gives an empty optional, not an error.
StoreResult<std::optional<Project>> ProjectsRepository::get_one(std::string_view sql,
                                                                std::string_view key) {
  ZUVO_TRY(auto statement, connection_.prepare(sql));
  ZUVO_TRY_VOID(statement.bind_text(1, key));
  ZUVO_TRY(auto row, statement.step());
  if (!row) {
    return std::optional<Project>{};
  }
  ZUVO_TRY(auto project, project_from_row(statement));
  return std::optional<Project>(std::move(project));
}

StoreResult<std::optional<Project>> ProjectsRepository::get(std::string_view id) {
  return get_one(kSelectById, id);
}

StoreResult<std::optional<Project>> ProjectsRepository::get_by_canonical_path(
    std::string_view path) {
  return get_one(kSelectByCanonicalPath, path);
}

// step returning false ends the loop; any read error returns that error at once, dropping the rows
// gathered so far.
StoreResult<std::vector<Project>> ProjectsRepository::list() {
  ZUVO_TRY(auto statement, connection_.prepare(kSelectAll));
  std::vector<Project> projects;
  while (true) {
    ZUVO_TRY(auto row, statement.step());
    if (!row) {
      return projects;
    }
    ZUVO_TRY(auto project, project_from_row(statement));
    projects.push_back(std::move(project));
  }
}

StoreResult<void> ProjectsRepository::create(const Project& project) {
  // A failing run leaves the transaction wrapper to roll back, so no partial row remains.
  return connection_.with_deferred_transaction([&]() -> StoreResult<void> {
    ZUVO_TRY(auto statement, connection_.prepare(kInsert));
    ZUVO_TRY_VOID(statement.bind_text(1, project.id));
    ZUVO_TRY_VOID(statement.bind_text(2, project.canonical_path));
    ZUVO_TRY_VOID(statement.bind_text(3, project.display_name));
    ZUVO_TRY_VOID(statement.bind_optional_int64(4, project.last_opened_at));
    ZUVO_TRY_VOID(statement.bind_int64(5, project.created_at));
    ZUVO_TRY_VOID(statement.bind_int64(6, project.updated_at));
    return statement.run();
  });
}

StoreResult<void> ProjectsRepository::update(const Project& project) {
  return connection_.with_deferred_transaction([&]() -> StoreResult<void> {
    ZUVO_TRY(auto statement, connection_.prepare(kUpdate));
    ZUVO_TRY_VOID(statement.bind_text(1, project.id));
    ZUVO_TRY_VOID(statement.bind_text(2, project.canonical_path));
    ZUVO_TRY_VOID(statement.bind_text(3, project.display_name));
    ZUVO_TRY_VOID(statement.bind_optional_int64(4, project.last_opened_at));
    ZUVO_TRY_VOID(statement.bind_int64(5, project.updated_at));
    ZUVO_TRY_VOID(statement.run());
    // changes() counts the rows the last statement touched; zero means no project has this id, and
    // returning the error makes the wrapper roll back.
    if (connection_.changes() == 0) {
      return core::err(StoreError::NotFound{"project", project.id});
    }
    return {};
  });
}

}  // namespace zuvo::local_store::projects
