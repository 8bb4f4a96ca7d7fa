#include "zuvo/local_store/migration.hpp"

#include <sodium.h>

#include <cstdint>
#include <utility>

#include "embedded_migrations.hpp"
#include "zuvo/core/try.hpp"

namespace zuvo::local_store {

const std::array<Migration, 2> MIGRATIONS = {{
    {1, "initial local SQLite schema",
     std::string_view(embedded::migration_0001_sql, embedded::migration_0001_sql_size)},
    {2, "session and workspace projection indexes",
     std::string_view(embedded::migration_0002_sql, embedded::migration_0002_sql_size)},
}};

std::string checksum(std::string_view text) {
  // Idempotent and thread-safe. Hashing is plain code that works even if the
  // library's other set-up (its random source) failed, so the result is not needed.
  [[maybe_unused]] const int initialised = sodium_init();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * sizeof digest);
  for (unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

StoreResult<bool> migration_table_exists(Connection& connection) {
  ZUVO_TRY(auto statement,
           connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = "
                              "'schema_migrations'"));
  return statement.step();
}

StoreResult<std::vector<AppliedMigration>> applied_migrations(Connection& connection) {
  ZUVO_TRY(auto exists, migration_table_exists(connection));
  std::vector<AppliedMigration> history;
  if (!exists) {
    return history;
  }
  ZUVO_TRY(auto statement, connection.prepare("SELECT version, name, checksum, applied_at FROM "
                                              "schema_migrations ORDER BY version"));
  while (true) {
    ZUVO_TRY(auto row, statement.step());
    if (!row) {
      return history;
    }
    ZUVO_TRY(auto version, statement.int64(0));
    ZUVO_TRY(auto name, statement.text(1));
    ZUVO_TRY(auto sum, statement.text(2));
    ZUVO_TRY(auto applied_at, statement.int64(3));
    history.push_back({version, std::move(name), std::move(sum), applied_at});
  }
}

namespace {

StoreResult<void> run_and_record(Connection& connection, const Migration& migration,
                                 std::int64_t now) {
  ZUVO_TRY_VOID(connection.execute_batch(migration.sql));
  ZUVO_TRY(auto insert, connection.prepare("INSERT INTO schema_migrations (version, name, "
                                           "checksum, applied_at) VALUES (?1, ?2, ?3, ?4)"));
  ZUVO_TRY_VOID(insert.bind_int64(1, migration.version));
  ZUVO_TRY_VOID(insert.bind_text(2, migration.name));
  ZUVO_TRY_VOID(insert.bind_text(3, checksum(migration.sql)));
  ZUVO_TRY_VOID(insert.bind_int64(4, now));
  return insert.run();
}

// Applies the migration at `position` unless the history already holds that
// many rows. The history is read inside the writer transaction: another process
// opening the same fresh file may have migrated it while this one waited for
// the lock, and must not be migrated a second time.
StoreResult<void> apply_if_missing(Connection& connection, const Migration& migration,
                                   std::size_t position, std::int64_t now) {
  return connection.with_immediate_transaction([&]() -> StoreResult<void> {
    ZUVO_TRY(auto recorded, applied_migrations(connection));
    if (recorded.size() > position) {
      return {};
    }
    return run_and_record(connection, migration, now);
  });
}

}  // namespace

StoreResult<void> apply_migration(Connection& connection, const Migration& migration,
                                  std::int64_t now) {
  // A writer from the start: a deferred transaction that reads first and then
  // writes fails at once when another connection wrote in between.
  return connection.with_immediate_transaction(
      [&]() -> StoreResult<void> { return run_and_record(connection, migration, now); });
}

namespace {

// Holds the recorded history against the built-in list; the first mismatch wins.
StoreResult<void> validate_history(const std::vector<AppliedMigration>& history,
                                   std::span<const Migration> migrations) {
  const auto supported = static_cast<std::int64_t>(migrations.size());
  if (history.empty()) {
    return core::err(
        StoreError::InvalidMigrationHistory{"schema_migrations exists but migration 1 is missing"});
  }
  for (std::size_t i = 0; i < history.size(); ++i) {
    const AppliedMigration& row = history[i];
    if (i >= migrations.size()) {
      return core::err(StoreError::UnsupportedSchemaVersion{row.version, supported});
    }
    const Migration& built_in = migrations[i];
    const auto expected_version = static_cast<std::int64_t>(i) + 1;
    if (row.version != expected_version) {
      if (row.version > supported) {
        return core::err(StoreError::UnsupportedSchemaVersion{row.version, supported});
      }
      return core::err(StoreError::InvalidMigrationHistory{
          "schema_migrations is not a contiguous version prefix"});
    }
    if (row.name != built_in.name) {
      return core::err(StoreError::MigrationNameMismatch{expected_version,
                                                         std::string(built_in.name), row.name});
    }
    std::string expected_checksum = checksum(built_in.sql);
    if (row.checksum != expected_checksum) {
      return core::err(StoreError::MigrationChecksumMismatch{
          expected_version, std::move(expected_checksum), row.checksum});
    }
  }
  return {};
}

}  // namespace

StoreResult<void> migrate(Connection& connection, std::int64_t now,
                          std::span<const Migration> migrations) {
  ZUVO_TRY(auto exists, migration_table_exists(connection));
  if (!exists && !migrations.empty()) {
    // Migration 1 creates the history table and records itself in it.
    ZUVO_TRY_VOID(apply_if_missing(connection, migrations[0], 0, now));
  }
  ZUVO_TRY(auto history, applied_migrations(connection));
  ZUVO_TRY_VOID(validate_history(history, migrations));
  ZUVO_TRY(auto recorded, applied_migrations(connection));
  for (std::size_t i = recorded.size(); i < migrations.size(); ++i) {
    ZUVO_TRY_VOID(apply_if_missing(connection, migrations[i], i, now));
  }
  return {};
}

}  // namespace zuvo::local_store
