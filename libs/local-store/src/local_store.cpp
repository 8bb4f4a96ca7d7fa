#include "zuvo/local_store/local_store.hpp"

#include <sqlite3.h>

#include <utility>

#include "try.hpp"
#include "zuvo/local_store/migration.hpp"

namespace zuvo::local_store {

// The public header keeps the number so that it needs no SQLite include; this
// ties it to the library's own names.
static_assert(kOpenFlags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));

StoreResult<void> configure_connection(Connection& connection) {
  ZUVO_STORE_CHECK(connection.execute_batch("PRAGMA foreign_keys = ON"));
  // The pragma answers with the resulting mode as a row; execute_batch drops it.
  ZUVO_STORE_CHECK(connection.execute_batch("PRAGMA journal_mode = WAL"));
  return connection.set_busy_timeout(kBusyTimeoutMilliseconds);
}

StoreResult<LocalStore> LocalStore::open(const std::filesystem::path& path,
                                         const WallClock& clock) {
  ZUVO_STORE_TRY(connection, Connection::open(path.native(), kOpenFlags));
  // From here on every early return drops `connection`, which closes it: no
  // half-opened store is ever handed out.
  ZUVO_STORE_CHECK(configure_connection(*connection));
  ZUVO_STORE_TRY(now, unix_millis(clock));
  ZUVO_STORE_CHECK(migrate(*connection, *now));
  return LocalStore(std::move(*connection));
}

StoreResult<diagnostics::DiagnosticSummary> LocalStore::diagnostic_summary() {
  ZUVO_STORE_TRY(history, applied_migrations(connection_));
  const std::int64_t schema_version = history->empty() ? 0 : history->back().version;
  return diagnostics::summary(connection_, schema_version);
}

}  // namespace zuvo::local_store
