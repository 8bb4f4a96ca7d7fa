#include "zuvo/local_store/diagnostics.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace zuvo::local_store::diagnostics {

namespace {

StoreResult<std::int64_t> count_statement(Connection& connection, const std::string& sql) {
  auto statement = connection.prepare(sql);
  if (!statement) {
    return core::err(std::move(statement).error());
  }
  auto row = statement->step();
  if (!row) {
    return core::err(std::move(row).error());
  }
  if (!*row) {
    return core::err(StoreError::Sqlite{SQLITE_ERROR, "count returned no row"});
  }
  auto value = statement->int64(0);
  if (!value) {
    return core::err(std::move(value).error());
  }
  if (*value < 0) {
    return core::err(StoreError::InvalidCount{"diagnostic count"});
  }
  return *value;
}

StoreResult<std::optional<std::int64_t>> single_optional(Connection& connection,
                                                         std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) {
    return core::err(std::move(statement).error());
  }
  auto row = statement->step();
  if (!row) {
    return core::err(std::move(row).error());
  }
  if (!*row) {
    return core::err(StoreError::Sqlite{SQLITE_ERROR, "query returned no row"});
  }
  return statement->optional_int64(0);
}

}  // namespace

StoreResult<std::int64_t> count(Connection& connection, FixedSql table) {
  return count_statement(connection, "SELECT COUNT(*) FROM " + std::string(table.text()));
}

StoreResult<std::int64_t> count(Connection& connection, FixedSql table, FixedSql condition) {
  return count_statement(connection, "SELECT COUNT(*) FROM " + std::string(table.text()) +
                                         " WHERE " + std::string(condition.text()));
}

StoreResult<DiagnosticSummary> summary(Connection& connection, std::int64_t schema_version) {
  DiagnosticSummary out;
  out.schema_version = schema_version;
  struct CountStep {
    std::int64_t* target;
    StoreResult<std::int64_t> (*read)(Connection&);
  };
  const CountStep counts[] = {
      {&out.project_count, [](Connection& c) { return count(c, "projects"); }},
      {&out.workspace_count, [](Connection& c) { return count(c, "workspaces"); }},
      {&out.active_session_count,
       [](Connection& c) { return count(c, "session_index", "archived_at IS NULL"); }},
      {&out.archived_session_count,
       [](Connection& c) { return count(c, "session_index", "archived_at IS NOT NULL"); }},
      {&out.secret_reference_count, [](Connection& c) { return count(c, "secret_references"); }},
  };
  for (const CountStep& step : counts) {
    auto value = step.read(connection);
    if (!value) {
      return core::err(std::move(value).error());
    }
    *step.target = *value;
  }
  auto workspace_latest = single_optional(connection, "SELECT MAX(updated_at) FROM workspaces");
  if (!workspace_latest) {
    return core::err(std::move(workspace_latest).error());
  }
  out.latest_workspace_activity_at = *workspace_latest;
  auto session_latest = single_optional(connection, "SELECT MAX(last_seen_at) FROM session_index");
  if (!session_latest) {
    return core::err(std::move(session_latest).error());
  }
  out.latest_session_activity_at = *session_latest;
  return out;
}

}  // namespace zuvo::local_store::diagnostics
