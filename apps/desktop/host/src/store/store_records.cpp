/*
 * Translates between the JSON of the host's store commands and their request and reply types.
 * Readers open a record, refuse any member outside a fixed set and read each field with its type
 * checked, so unknown or mistyped members fail with a RecordError before a command runs. The from
 * functions copy repository rows into DTOs, and the write_json overloads emit them through
 * OrderedObjectWriter, building arrays by hand with commas between items and splicing nested
 * objects in as raw text. Absent optional values are written as JSON null rather than left out.
 */
#include "zuvo/desktop_host/store/store_records.hpp"

#include <array>
#include <limits>
#include <utility>

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host::store {

namespace {

using core::RecordError;
using core::RecordErrorKind;
using core::RecordReader;
using local_store::trust::TrustDecision;

// The only spellings accepted for a trust decision; any other text in decision is refused by
// reader.variant.
constexpr std::array<core::VariantName<TrustDecision>, 3> kTrustDecisions = {{
    {"trusted", TrustDecision::Trusted},
    {"untrusted", TrustDecision::Untrusted},
    {"ask", TrustDecision::Ask},
}};

// Both members are required; a cursor with an extra or a missing member is a RecordError.
core::Result<SessionCursorDto, RecordError> read_session_cursor(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"lastSeenAt", "sessionId"}));
  ZUVO_TRY(const std::int64_t last_seen_at, reader.signed_integer("lastSeenAt"));
  ZUVO_TRY(std::string session_id, reader.text("sessionId"));
  return SessionCursorDto{last_seen_at, std::move(session_id)};
}

// The member is written even when empty, as null, so every object of a kind carries the same keys.
void write_nullable(core::OrderedObjectWriter& writer, std::string_view name,
                    const std::optional<std::int64_t>& value) {
  if (value) {
    writer.signed_integer(name, *value);
  } else {
    writer.null(name);
  }
}

void write_nullable(core::OrderedObjectWriter& writer, std::string_view name,
                    const std::optional<std::string>& value) {
  if (value) {
    writer.string(name, *value);
  } else {
    writer.null(name);
  }
}

// Member order is fixed: id, canonicalPath, displayName, lastOpenedAt. It appends to out, so
// callers can build an array of several objects in one string.
core::Result<void, core::JsonWriteError> append_project(const ProjectDto& project,
                                                        std::string& out) {
  core::OrderedObjectWriter writer(out);
  writer.string("id", project.id)
      .string("canonicalPath", project.canonical_path)
      .string("displayName", project.display_name);
  write_nullable(writer, "lastOpenedAt", project.last_opened_at);
  return writer.finish();
}

core::Result<void, core::JsonWriteError> append_cursor(const SessionCursorDto& cursor,
                                                       std::string& out) {
  core::OrderedObjectWriter writer(out);
  writer.signed_integer("lastSeenAt", cursor.last_seen_at).string("sessionId", cursor.session_id);
  return writer.finish();
}

// archived arrives as a flag set in SessionSummaryDto::from, so the archive time itself is never
// sent.
core::Result<void, core::JsonWriteError> append_session(const SessionSummaryDto& session,
                                                        std::string& out) {
  core::OrderedObjectWriter writer(out);
  writer.string("id", session.id);
  write_nullable(writer, "name", session.name);
  write_nullable(writer, "parentSessionId", session.parent_session_id);
  writer.signed_integer("lastSeenAt", session.last_seen_at)
      .unsigned_integer("entryCount", session.entry_count)
      .boolean("archived", session.archived);
  return writer.finish();
}

// Negative values become 0 instead of wrapping: a direct cast of -1 would give
// 18446744073709551615.
std::uint64_t count_value(std::int64_t count) {
  // The store's counts come from COUNT(*), which is never negative.
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

}  // namespace

// Only path is allowed; it is read as text and not checked here, since project_open canonicalizes
// and validates it.
core::Result<ProjectOpenRequest, RecordError> read_project_open_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"path"}));
  ZUVO_TRY(std::string path, reader.text("path"));
  return ProjectOpenRequest{std::move(path)};
}

core::Result<ProjectTrustRequest, RecordError> read_project_trust_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"projectId", "decision"}));
  ZUVO_TRY(std::string project_id, reader.text("projectId"));
  ZUVO_TRY(const TrustDecision decision,
           reader.variant("decision",
                          std::span<const core::VariantName<TrustDecision>>(kTrustDecisions)));
  return ProjectTrustRequest{std::move(project_id), decision};
}

core::Result<SessionListRequest, RecordError> read_session_list_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"projectId", "cursor", "limit", "includeArchived"}));
  SessionListRequest request;
  ZUVO_TRY(request.project_id, reader.text("projectId"));
  // A missing cursor and an explicit null both mean the first page; any other value must be a
  // complete cursor object.
  if (const nlohmann::json* cursor = reader.find("cursor");
      cursor != nullptr && !cursor->is_null()) {
    ZUVO_TRY(request.cursor, read_session_cursor(*cursor));
  }
  ZUVO_TRY(const std::optional<std::uint64_t> limit, reader.optional_unsigned_integer("limit"));
  if (limit) {
    // The value is read as any unsigned integer and then bounded: 4294967295 is accepted,
    // 4294967296 is refused as WrongType rather than cut down by the cast.
    if (*limit > std::numeric_limits<std::uint32_t>::max()) {
      return core::err(RecordError{RecordErrorKind::WrongType,
                                   "member `limit` must be an unsigned 32-bit integer"});
    }
    request.limit = static_cast<std::uint32_t>(*limit);
  }
  ZUVO_TRY(const std::optional<bool> include_archived, reader.optional_boolean("includeArchived"));
  // Without includeArchived, only active sessions are listed.
  request.include_archived = include_archived.value_or(false);
  return request;
}

ProjectDto ProjectDto::from(const local_store::projects::Project& project) {
  return ProjectDto{project.id, project.canonical_path, project.display_name,
                    project.last_opened_at};
}

// archived is true exactly when the projection has an archive time.
SessionSummaryDto SessionSummaryDto::from(const local_store::sessions::SessionProjection& session) {
  return SessionSummaryDto{
      session.id,           session.session_name, session.parent_session_id,
      session.last_seen_at, session.entry_count,  session.archived_at.has_value()};
}

// Counts pass through count_value; the schema version and the two latest activity times are copied
// as they are.
DiagnosticSummaryDto DiagnosticSummaryDto::from(
    const local_store::diagnostics::DiagnosticSummary& summary) {
  return DiagnosticSummaryDto{summary.schema_version,
                              count_value(summary.project_count),
                              count_value(summary.workspace_count),
                              count_value(summary.active_session_count),
                              count_value(summary.archived_session_count),
                              count_value(summary.secret_reference_count),
                              summary.latest_workspace_activity_at,
                              summary.latest_session_activity_at};
}

core::Result<std::string, core::JsonWriteError> write_json(const ProjectDto& project) {
  std::string out;
  ZUVO_TRY_VOID(append_project(project, out));
  return out;
}

core::Result<std::string, core::JsonWriteError> write_json(
    const std::vector<ProjectDto>& projects) {
  // An empty vector gives "[]"; otherwise items are separated by commas with no spaces.
  std::string out = "[";
  for (std::size_t i = 0; i < projects.size(); ++i) {
    if (i > 0) out.push_back(',');
    ZUVO_TRY_VOID(append_project(projects[i], out));
  }
  out.push_back(']');
  return out;
}

// Items and cursor are built as separate strings and then inserted raw, so the outer writer does
// not escape them again; a missing cursor becomes the literal null.
core::Result<std::string, core::JsonWriteError> write_json(const SessionPageDto& page) {
  std::string items = "[";
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    if (i > 0) items.push_back(',');
    ZUVO_TRY_VOID(append_session(page.items[i], items));
  }
  items.push_back(']');
  std::string cursor;
  if (page.next_cursor) {
    ZUVO_TRY_VOID(append_cursor(*page.next_cursor, cursor));
  } else {
    cursor = "null";
  }
  std::string out;
  core::OrderedObjectWriter writer(out);
  writer.raw("items", items).raw("nextCursor", cursor);
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

// Keys follow the DTO's order, with the two activity times last, each null when the store has
// none.
core::Result<std::string, core::JsonWriteError> write_json(const DiagnosticSummaryDto& summary) {
  std::string out;
  core::OrderedObjectWriter writer(out);
  writer.signed_integer("schemaVersion", summary.schema_version)
      .unsigned_integer("projectCount", summary.project_count)
      .unsigned_integer("workspaceCount", summary.workspace_count)
      .unsigned_integer("activeSessionCount", summary.active_session_count)
      .unsigned_integer("archivedSessionCount", summary.archived_session_count)
      .unsigned_integer("secretReferenceCount", summary.secret_reference_count);
  write_nullable(writer, "latestWorkspaceActivityAt", summary.latest_workspace_activity_at);
  write_nullable(writer, "latestSessionActivityAt", summary.latest_session_activity_at);
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

}  // namespace zuvo::desktop_host::store
