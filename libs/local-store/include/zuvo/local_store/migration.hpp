#pragma once
// Schema migrations: the built-in list, the recorded history in
// `schema_migrations`, and bringing a database up to the newest version.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/local_store/connection.hpp"
#include "zuvo/local_store/error.hpp"

namespace zuvo::local_store {

struct Migration {
  std::int64_t version = 0;
  std::string_view name;
  // A batch of statements. Its exact bytes are checksummed, comments included.
  std::string_view sql;
};

// One row of `schema_migrations` as read back.
struct AppliedMigration {
  std::int64_t version = 0;
  std::string name;
  std::string checksum;
  std::int64_t applied_at = 0;  // milliseconds since the Unix epoch
  friend bool operator==(const AppliedMigration&, const AppliedMigration&) = default;
};

// The built-in migrations; position i holds version i + 1. A text that has
// been released is never changed again: every database that recorded its
// checksum would refuse to open.
extern const std::array<Migration, 2> MIGRATIONS;

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string checksum(std::string_view text);

StoreResult<bool> migration_table_exists(Connection& connection);
// The recorded history in ascending version order; empty without the table.
StoreResult<std::vector<AppliedMigration>> applied_migrations(Connection& connection);
// Runs one migration and records it with `now`, in one transaction that holds
// the write lock from its start.
StoreResult<void> apply_migration(Connection& connection, const Migration& migration,
                                  std::int64_t now);
// Validates the recorded history against `migrations` (a history that fails is
// never repaired) and applies the missing ones, each in its own transaction.
// Several processes may migrate one file at once: each migration is applied
// by exactly one of them, the others find it recorded.
// The supported schema version is the number of migrations in the list.
StoreResult<void> migrate(Connection& connection, std::int64_t now,
                          std::span<const Migration> migrations = MIGRATIONS);

}  // namespace zuvo::local_store
