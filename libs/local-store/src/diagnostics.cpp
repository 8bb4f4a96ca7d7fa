/*
 * Builds the diagnostics summary from five row counts and two MAX queries. Each one is prepared
 * through `Connection::prepare` as a single statement and read with its type-strict column
 * getters. Count statements are assembled only from `FixedSql` parts. The first failure aborts the
 * whole summary.
 */
#include "zuvo/local_store/diagnostics.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "zuvo/core/try.hpp"

namespace zuvo::local_store::diagnostics {

namespace {

// COUNT(*) always yields exactly one row. A missing row or a negative value is reported as a
// failure instead of being taken as zero.
StoreResult<std::int64_t> count_statement(Connection& connection, const std::string& sql) {
  ZUVO_TRY(auto statement, connection.prepare(sql));
  ZUVO_TRY(auto row, statement.step());
  if (!row) {
    return core::err(StoreError::Sqlite{SQLITE_ERROR, "count returned no row"});
  }
  ZUVO_TRY(auto value, statement.int64(0));
  if (value < 0) {
    return core::err(StoreError::InvalidCount{"diagnostic count"});
  }
  return value;
}

// MAX over an empty table still yields one row, holding NULL, which becomes an absent optional.
// For example, no workspaces gives an absent `latest_workspace_activity_at`.
StoreResult<std::optional<std::int64_t>> single_optional(Connection& connection,
                                                         std::string_view sql) {
  ZUVO_TRY(auto statement, connection.prepare(sql));
  ZUVO_TRY(auto row, statement.step());
  if (!row) {
    return core::err(StoreError::Sqlite{SQLITE_ERROR, "query returned no row"});
  }
  return statement.optional_int64(0);
}

}  // namespace

StoreResult<std::int64_t> count(Connection& connection, FixedSql table) {
  return count_statement(connection, "SELECT COUNT(*) FROM " + std::string(table.text()));
}

// For example, ("session_index", "archived_at IS NULL") gives "SELECT COUNT(*) FROM session_index
// WHERE archived_at IS NULL".
StoreResult<std::int64_t> count(Connection& connection, FixedSql table, FixedSql condition) {
  return count_statement(connection, "SELECT COUNT(*) FROM " + std::string(table.text()) +
                                         " WHERE " + std::string(condition.text()));
}

StoreResult<DiagnosticSummary> summary(Connection& connection, std::int64_t schema_version) {
  // These queries run as separate statements, not inside one transaction here, so a write by
  // another connection between them can make the counts disagree with each other.
  ZUVO_TRY(auto projects, count(connection, "projects"));
  ZUVO_TRY(auto workspaces, count(connection, "workspaces"));
  ZUVO_TRY(auto active_sessions, count(connection, "session_index", "archived_at IS NULL"));
  ZUVO_TRY(auto archived_sessions, count(connection, "session_index", "archived_at IS NOT NULL"));
  ZUVO_TRY(auto secret_references, count(connection, "secret_references"));
  ZUVO_TRY(auto workspace_latest,
           single_optional(connection, "SELECT MAX(updated_at) FROM workspaces"));
  ZUVO_TRY(auto session_latest,
           single_optional(connection, "SELECT MAX(last_seen_at) FROM session_index"));
  // The values follow the declaration order of DiagnosticSummary's members, which aggregate
  // initialisation depends on.
  return DiagnosticSummary{schema_version,    projects,          workspaces,       active_sessions,
                           archived_sessions, secret_references, workspace_latest, session_latest};
}

}  // namespace zuvo::local_store::diagnostics
