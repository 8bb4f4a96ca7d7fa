#pragma once
// Row counts and latest activity times for the diagnostics summary.

#include <cstdint>
#include <optional>

#include "zuvo/local_store/connection.hpp"
#include "zuvo/local_store/error.hpp"
#include "zuvo/local_store/fixed_sql.hpp"

namespace zuvo::local_store::diagnostics {

struct DiagnosticSummary {
  std::int64_t schema_version = 0;
  // Counts are never negative.
  std::int64_t project_count = 0;
  std::int64_t workspace_count = 0;
  std::int64_t active_session_count = 0;
  std::int64_t archived_session_count = 0;
  std::int64_t secret_reference_count = 0;
  // Milliseconds since the Unix epoch; absent when the table is empty.
  std::optional<std::int64_t> latest_workspace_activity_at;
  std::optional<std::int64_t> latest_session_activity_at;
  friend bool operator==(const DiagnosticSummary&, const DiagnosticSummary&) = default;
};

// "SELECT COUNT(*) FROM <table>" and the same " WHERE <condition>"; both parts
// are literals of the program, never input.
StoreResult<std::int64_t> count(Connection& connection, FixedSql table);
StoreResult<std::int64_t> count(Connection& connection, FixedSql table, FixedSql condition);

StoreResult<DiagnosticSummary> summary(Connection& connection, std::int64_t schema_version);

}  // namespace zuvo::local_store::diagnostics
