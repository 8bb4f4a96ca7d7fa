#pragma once
// Read-only paging over `session_index`, the projection of Pi's session files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/local_store/connection.hpp"
#include "zuvo/local_store/error.hpp"
#include "zuvo/local_store/statement.hpp"

namespace zuvo::local_store::sessions {

// One `session_index` row as read; times are milliseconds since the Unix epoch.
struct StoredSession {
  std::string id;
  std::string project_id;
  std::string pi_profile_id;
  std::string session_path;
  std::optional<std::string> session_name;
  std::optional<std::string> parent_session_id;
  std::optional<std::string> parent_entry_id;
  std::int64_t first_seen_at = 0;
  std::int64_t last_seen_at = 0;
  std::optional<std::string> last_entry_id;
  std::string stats_json;
  std::optional<std::int64_t> archived_at;
  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// A StoredSession without its statistics text, plus the counts decoded from it.
// A session is archived when `archived_at` is present.
struct SessionProjection {
  std::string id;
  std::string project_id;
  std::string pi_profile_id;
  std::string session_path;
  std::optional<std::string> session_name;
  std::optional<std::string> parent_session_id;
  std::optional<std::string> parent_entry_id;
  std::int64_t first_seen_at = 0;
  std::int64_t last_seen_at = 0;
  std::optional<std::string> last_entry_id;
  std::optional<std::int64_t> archived_at;
  std::uint64_t entry_count = 0;
  std::uint64_t user_turn_count = 0;
  std::uint64_t assistant_turn_count = 0;
  friend bool operator==(const SessionProjection&, const SessionProjection&) = default;
};

enum class SessionArchiveFilter { ActiveOnly, ArchivedOnly, All };

// The keyset position after which a page starts: the last session of the previous page.
struct SessionCursor {
  std::int64_t last_seen_at = 0;
  std::string session_id;
  friend bool operator==(const SessionCursor&, const SessionCursor&) = default;
};

struct SessionPage {
  std::vector<SessionProjection> items;
  std::optional<SessionCursor> next_cursor;  // present exactly when more sessions follow
};

// Maps a row of the twelve session columns, in table order; a value of
// another type than the column's fails the row.
StoreResult<StoredSession> stored_session_from_row(const Statement& row);

// Decodes "entryCount", "userTurnCount" and "assistantTurnCount" from the
// statistics object: `StoreError::Json` for text that is not JSON,
// `StoreError::InvalidCount` naming the first member that is not a
// non-negative integer.
StoreResult<SessionProjection> decode_session(const StoredSession& session);

// The statement that `list_page` runs for `filter`, joined from fixed parts
// only; its parameters are ?1 project id, ?2 and ?3 the cursor, ?4 the row limit.
std::string session_page_sql(SessionArchiveFilter filter);

// Borrows the open connection; callers serialise access (DesktopStore's lock).
class SessionsRepository {
 public:
  explicit SessionsRepository(Connection& connection) : connection_(connection) {}

  // Newest activity first, ties by descending id; `limit` must lie in 1..100.
  StoreResult<SessionPage> list_page(std::string_view project_id, SessionArchiveFilter filter,
                                     const std::optional<SessionCursor>& cursor,
                                     std::uint32_t limit);

 private:
  Connection& connection_;
};

}  // namespace zuvo::local_store::sessions
