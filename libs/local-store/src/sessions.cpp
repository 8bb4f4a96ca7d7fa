/*
 * Serves pages of session rows for one project, newest first, and turns each stored row into a
 * projection whose counts come from its stats JSON. list_page builds its SQL from fixed fragments
 * joined by session_page_sql and binds a keyset cursor of (last_seen_at, id). It fetches one row
 * beyond the limit to learn whether another page exists. Each row goes through
 * stored_session_from_row and then decode_session, and a row whose stats text is not valid JSON or
 * lacks a count fails the whole page.
 */
#include "zuvo/local_store/sessions.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "zuvo/core/json_reader.hpp"
#include "zuvo/core/try.hpp"
#include "zuvo/local_store/fixed_sql.hpp"

namespace zuvo::local_store::sessions {

namespace {

// Joined in order: these columns, the project test, the archive condition, then the cursor and
// ordering tail. The trailing AND of kWhereProject needs a condition between it and kAfterCursor.
constexpr FixedSql kSelectColumns =
    "SELECT id, project_id, pi_profile_id, session_path, session_name, parent_session_id, "
    "parent_entry_id, first_seen_at, last_seen_at, last_entry_id, stats_json, archived_at "
    "FROM session_index";
constexpr FixedSql kWhereProject = " WHERE project_id = ?1 AND ";
// With ?2 NULL (no cursor) every row passes; otherwise only rows strictly after the cursor in
// descending order pass. Example: cursor (500, "s7") admits (400, "z") and (500, "s3") but not
// (500, "s7") itself.
constexpr FixedSql kAfterCursor =
    " AND (?2 IS NULL OR last_seen_at < ?2 OR (last_seen_at = ?2 AND id < ?3)) "
    "ORDER BY last_seen_at DESC, id DESC LIMIT ?4";

// Largest page a caller may ask for; list_page binds one more than the limit.
constexpr std::uint32_t kMaxLimit = 100;

// Any value not matched, All included, gives an always-true condition, so "AND <condition> AND"
// stays valid SQL.
FixedSql filter_condition(SessionArchiveFilter filter) {
  switch (filter) {
    case SessionArchiveFilter::ActiveOnly:
      return "archived_at IS NULL";
    case SessionArchiveFilter::ArchivedOnly:
      return "archived_at IS NOT NULL";
    case SessionArchiveFilter::All:
      break;
  }
  return "1 = 1";
}

// A non-negative integer written without fraction or exponent. nlohmann keeps
// such literals as integers and turns "2.5", "1e2" and out-of-range digits
// into floating-point numbers, so the integer kinds are exactly the ones wanted.
StoreResult<std::uint64_t> count_member(const nlohmann::json& stats, const char* name) {
  // Every failure names the member, so the caller can tell which count was bad.
  const StoreError invalid = StoreError::InvalidCount{name};
  if (!stats.is_object()) {
    return core::err(invalid);
  }
  const auto member = stats.find(name);
  if (member == stats.end()) {
    return core::err(invalid);
  }
  // Example: 42 returns 42, while -3 parses as a signed integer and falls through to the error
  // below.
  if (member->is_number_unsigned()) {
    return member->get<std::uint64_t>();
  }
  if (member->is_number_integer() && member->get<std::int64_t>() == 0) {
    return std::uint64_t{0};  // "-0"
  }
  return core::err(invalid);
}

}  // namespace

// Only the archive condition varies. ?1 to ?4 are the project id, the cursor time, the cursor id
// and the row limit.
std::string session_page_sql(SessionArchiveFilter filter) {
  std::string sql(kSelectColumns.text());
  sql += kWhereProject.text();
  sql += filter_condition(filter).text();
  sql += kAfterCursor.text();
  return sql;
}

// Indices follow kSelectColumns; columns 4, 5, 6, 9 and 11 may be NULL, and the rest must hold
// exactly text or integer.
StoreResult<StoredSession> stored_session_from_row(const Statement& row) {
  ZUVO_TRY(auto id, row.text(0));
  ZUVO_TRY(auto project_id, row.text(1));
  ZUVO_TRY(auto pi_profile_id, row.text(2));
  ZUVO_TRY(auto session_path, row.text(3));
  ZUVO_TRY(auto session_name, row.optional_text(4));
  ZUVO_TRY(auto parent_session_id, row.optional_text(5));
  ZUVO_TRY(auto parent_entry_id, row.optional_text(6));
  ZUVO_TRY(auto first_seen_at, row.int64(7));
  ZUVO_TRY(auto last_seen_at, row.int64(8));
  ZUVO_TRY(auto last_entry_id, row.optional_text(9));
  ZUVO_TRY(auto stats_json, row.text(10));
  ZUVO_TRY(auto archived_at, row.optional_int64(11));
  return StoredSession{std::move(id),
                       std::move(project_id),
                       std::move(pi_profile_id),
                       std::move(session_path),
                       std::move(session_name),
                       std::move(parent_session_id),
                       std::move(parent_entry_id),
                       first_seen_at,
                       last_seen_at,
                       std::move(last_entry_id),
                       std::move(stats_json),
                       archived_at};
}

StoreResult<SessionProjection> decode_session(const StoredSession& session) {
  // Another writer of the file may have stored anything here. nlohmann's own
  // parser skips a leading byte-order mark and ignores whatever follows a zero
  // byte, so such text would pass as statistics; the guarded reader refuses it.
  auto stats = core::read_json(session.stats_json);
  if (!stats) {
    return core::err(StoreError::Json{std::move(stats).error().message});
  }
  // All three counts must be present; the first missing or invalid one stops decoding with an
  // InvalidCount naming it.
  ZUVO_TRY(auto entries, count_member(*stats, "entryCount"));
  ZUVO_TRY(auto user_turns, count_member(*stats, "userTurnCount"));
  ZUVO_TRY(auto assistant_turns, count_member(*stats, "assistantTurnCount"));
  return SessionProjection{session.id,
                           session.project_id,
                           session.pi_profile_id,
                           session.session_path,
                           session.session_name,
                           session.parent_session_id,
                           session.parent_entry_id,
                           session.first_seen_at,
                           session.last_seen_at,
                           session.last_entry_id,
                           session.archived_at,
                           entries,
                           user_turns,
                           assistant_turns};
}

StoreResult<SessionPage> SessionsRepository::list_page(std::string_view project_id,
                                                       SessionArchiveFilter filter,
                                                       const std::optional<SessionCursor>& cursor,
                                                       std::uint32_t limit) {
  // Rejects 0 and anything over 100 before the database is touched.
  if (limit < 1 || limit > kMaxLimit) {
    return core::err(StoreError::InvalidArgument{"limit", "must be between 1 and 100"});
  }
  ZUVO_TRY(auto statement, connection_.prepare(session_page_sql(filter)));
  ZUVO_TRY_VOID(statement.bind_text(1, project_id));
  if (cursor) {
    ZUVO_TRY_VOID(statement.bind_int64(2, cursor->last_seen_at));
    ZUVO_TRY_VOID(statement.bind_text(3, cursor->session_id));
  } else {
    // Both cursor parameters become NULL, so the "?2 IS NULL" branch admits every row.
    ZUVO_TRY_VOID(statement.bind_null(2));
    ZUVO_TRY_VOID(statement.bind_null(3));
  }
  // One extra row signals that another page exists. Example: limit 20 binds 21.
  ZUVO_TRY_VOID(statement.bind_int64(4, static_cast<std::int64_t>(limit) + 1));

  SessionPage page;
  while (true) {
    ZUVO_TRY(auto row, statement.step());
    if (!row) {
      break;
    }
    ZUVO_TRY(auto stored, stored_session_from_row(statement));
    ZUVO_TRY(auto projection, decode_session(stored));
    page.items.push_back(std::move(projection));
  }
  // The extra row is dropped and the last kept row becomes the cursor. Example: limit 2 with rows
  // A, B, C returns A and B, with the cursor at B. With exactly limit rows, next_cursor stays
  // unset.
  if (page.items.size() > limit) {
    page.items.pop_back();
    const SessionProjection& last = page.items.back();
    page.next_cursor = SessionCursor{last.last_seen_at, last.id};
  }
  return page;
}

}  // namespace zuvo::local_store::sessions
