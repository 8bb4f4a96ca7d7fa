#include "zuvo/local_store/local_store.hpp"

#include <utility>

#include "zuvo/local_store/migration.hpp"

namespace zuvo::local_store {

StoreResult<void> configure_connection(Connection& connection) {
  if (auto done = connection.execute_batch("PRAGMA foreign_keys = ON"); !done) {
    return done;
  }
  // The pragma answers with the resulting mode as a row; execute_batch drops it.
  if (auto done = connection.execute_batch("PRAGMA journal_mode = WAL"); !done) {
    return done;
  }
  return connection.set_busy_timeout(kBusyTimeoutMilliseconds);
}

StoreResult<LocalStore> LocalStore::open(const std::filesystem::path& path,
                                         const WallClock& clock) {
  auto connection = Connection::open(path.native(), kOpenFlags);
  if (!connection) {
    return core::err(std::move(connection).error());
  }
  // From here on every early return drops `connection`, which closes it: no
  // half-opened store is ever handed out.
  if (auto configured = configure_connection(*connection); !configured) {
    return core::err(std::move(configured).error());
  }
  auto now = unix_millis(clock);
  if (!now) {
    return core::err(std::move(now).error());
  }
  if (auto migrated = migrate(*connection, *now); !migrated) {
    return core::err(std::move(migrated).error());
  }
  return LocalStore(std::move(*connection));
}

StoreResult<diagnostics::DiagnosticSummary> LocalStore::diagnostic_summary() {
  auto history = applied_migrations(connection_);
  if (!history) {
    return core::err(std::move(history).error());
  }
  const std::int64_t schema_version = history->empty() ? 0 : history->back().version;
  return diagnostics::summary(connection_, schema_version);
}

}  // namespace zuvo::local_store
