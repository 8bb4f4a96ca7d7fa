#pragma once
// The wire records of the store commands. Requests are read strictly (a member
// the record does not define is refused); replies are compact JSON with their
// members in a fixed order and an absent value written as null, never left out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"
#include "zuvo/local_store/diagnostics.hpp"
#include "zuvo/local_store/projects.hpp"
#include "zuvo/local_store/sessions.hpp"
#include "zuvo/local_store/trust.hpp"

namespace zuvo::desktop_host::store {

struct ProjectOpenRequest {
  std::string path;
};

struct ProjectTrustRequest {
  std::string project_id;
  local_store::trust::TrustDecision decision = local_store::trust::TrustDecision::Ask;
};

// A page position in a session list: the last session of the previous page.
struct SessionCursorDto {
  std::int64_t last_seen_at = 0;
  std::string session_id;
  friend bool operator==(const SessionCursorDto&, const SessionCursorDto&) = default;
};

inline constexpr std::uint32_t kDefaultSessionPageLimit = 50;

struct SessionListRequest {
  std::string project_id;
  std::optional<SessionCursorDto> cursor;  // absent or null: the first page
  std::uint32_t limit = kDefaultSessionPageLimit;
  bool include_archived = false;
};

core::Result<ProjectOpenRequest, core::RecordError> read_project_open_request(
    const nlohmann::json& value);
// "decision" is one of "trusted", "untrusted", "ask".
core::Result<ProjectTrustRequest, core::RecordError> read_project_trust_request(
    const nlohmann::json& value);
core::Result<SessionListRequest, core::RecordError> read_session_list_request(
    const nlohmann::json& value);

struct ProjectDto {
  std::string id;
  std::string canonical_path;
  std::string display_name;
  std::optional<std::int64_t> last_opened_at;

  static ProjectDto from(const local_store::projects::Project& project);
  friend bool operator==(const ProjectDto&, const ProjectDto&) = default;
};

struct SessionSummaryDto {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> parent_session_id;
  std::int64_t last_seen_at = 0;
  std::uint64_t entry_count = 0;
  bool archived = false;

  static SessionSummaryDto from(const local_store::sessions::SessionProjection& session);
};

struct SessionPageDto {
  std::vector<SessionSummaryDto> items;
  std::optional<SessionCursorDto> next_cursor;
};

struct DiagnosticSummaryDto {
  std::int64_t schema_version = 0;
  std::uint64_t project_count = 0;
  std::uint64_t workspace_count = 0;
  std::uint64_t active_session_count = 0;
  std::uint64_t archived_session_count = 0;
  std::uint64_t secret_reference_count = 0;
  std::optional<std::int64_t> latest_workspace_activity_at;
  std::optional<std::int64_t> latest_session_activity_at;

  static DiagnosticSummaryDto from(const local_store::diagnostics::DiagnosticSummary& summary);
  friend bool operator==(const DiagnosticSummaryDto&, const DiagnosticSummaryDto&) = default;
};

// "id", "canonicalPath", "displayName", "lastOpenedAt".
core::Result<std::string, core::JsonWriteError> write_json(const ProjectDto& project);
// A JSON array of ProjectDto in the given order.
core::Result<std::string, core::JsonWriteError> write_json(const std::vector<ProjectDto>& projects);
// "items" (each "id", "name", "parentSessionId", "lastSeenAt", "entryCount",
// "archived"), then "nextCursor" ("lastSeenAt", "sessionId").
core::Result<std::string, core::JsonWriteError> write_json(const SessionPageDto& page);
// "schemaVersion", "projectCount", "workspaceCount", "activeSessionCount",
// "archivedSessionCount", "secretReferenceCount", "latestWorkspaceActivityAt",
// "latestSessionActivityAt".
core::Result<std::string, core::JsonWriteError> write_json(const DiagnosticSummaryDto& summary);

}  // namespace zuvo::desktop_host::store
