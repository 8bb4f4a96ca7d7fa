#pragma once
// The host's one connection to its local database file.

#include <filesystem>
#include <utility>

#include "zuvo/local_store/clock.hpp"
#include "zuvo/local_store/connection.hpp"
#include "zuvo/local_store/diagnostics.hpp"
#include "zuvo/local_store/error.hpp"

namespace zuvo::local_store {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX.
inline constexpr int kOpenFlags = 0x8046;
inline constexpr int kBusyTimeoutMilliseconds = 5000;

// Applies, in order, the busy timeout, "PRAGMA foreign_keys = ON" and
// "PRAGMA journal_mode = WAL". They must be in force before any migration runs:
// the schema relies on foreign keys, and WAL cannot be switched on inside the
// migration's transaction. The timeout comes first so that another process
// opening the same file is waited for, not failed on.
StoreResult<void> configure_connection(Connection& connection);

// Holds exactly one open, configured and migrated connection. Not thread-safe
// (the connection has no mutex): the host keeps it behind DesktopStore's lock.
class LocalStore {
 public:
  // Opens or creates the file, applies the connection settings, then validates
  // the migration history and applies the missing migrations, all stamped with
  // one reading of `clock`. Any failure closes the connection again.
  static StoreResult<LocalStore> open(const std::filesystem::path& path,
                                      const WallClock& clock = system_wall_time);

  Connection& connection() { return connection_; }

  // Highest applied schema version (0 without history) plus the counts.
  StoreResult<diagnostics::DiagnosticSummary> diagnostic_summary();

 private:
  explicit LocalStore(Connection connection) : connection_(std::move(connection)) {}

  Connection connection_;
};

}  // namespace zuvo::local_store
