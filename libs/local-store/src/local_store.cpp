#include "zuvo/local_store/local_store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/local_store/migration.hpp"

namespace zuvo::local_store {

// The public header keeps the number so that it needs no SQLite include; this
// ties it to the library's own names.
static_assert(kOpenFlags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

namespace {

bool is_busy(const StoreError& error) {
  const auto* sqlite = error.get_if<StoreError::Sqlite>();
  return sqlite != nullptr && (sqlite->code & 0xff) == SQLITE_BUSY;
}

// Switching a fresh file to WAL upgrades a read lock to a write lock, and the
// library does not call its busy handler for that upgrade (it could deadlock
// two readers): a second process switching the same file at the same moment
// fails at once. Waited out here the way the busy handler would, within the
// same time budget.
StoreResult<void> switch_to_wal(Connection& connection) {
  static constexpr int kPausesMilliseconds[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  int waited = 0;
  for (std::size_t attempt = 0;; ++attempt) {
    // The pragma answers with the resulting mode as a row; execute_batch drops it.
    auto switched = connection.execute_batch("PRAGMA journal_mode = WAL");
    if (switched || !is_busy(switched.error()) || waited >= kBusyTimeoutMilliseconds) {
      return switched;
    }
    const int pause = kPausesMilliseconds[std::min(attempt, std::size(kPausesMilliseconds) - 1)];
    waited += sqlite3_sleep(pause);
  }
}

}  // namespace

StoreResult<void> configure_connection(Connection& connection) {
  // First, before any statement can meet another process's lock, so that a
  // second start at the same moment waits instead of failing with "database is
  // locked".
  ZUVO_TRY_VOID(connection.set_busy_timeout(kBusyTimeoutMilliseconds));
  ZUVO_TRY_VOID(connection.execute_batch("PRAGMA foreign_keys = ON"));
  return switch_to_wal(connection);
}

StoreResult<LocalStore> LocalStore::open(const std::filesystem::path& path,
                                         const WallClock& clock) {
  ZUVO_TRY(auto connection, Connection::open(path.native(), kOpenFlags));
  // From here on every early return drops `connection`, which closes it: no
  // half-opened store is ever handed out.
  ZUVO_TRY_VOID(configure_connection(connection));
  ZUVO_TRY(auto now, unix_millis(clock));
  ZUVO_TRY_VOID(migrate(connection, now));
  return LocalStore(std::move(connection));
}

StoreResult<diagnostics::DiagnosticSummary> LocalStore::diagnostic_summary() {
  ZUVO_TRY(auto history, applied_migrations(connection_));
  const std::int64_t schema_version = history.empty() ? 0 : history.back().version;
  return diagnostics::summary(connection_, schema_version);
}

}  // namespace zuvo::local_store
