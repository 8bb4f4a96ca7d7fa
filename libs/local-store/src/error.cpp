/*
 * Renders any StoreError as one English line by visiting the alternative it holds, with a fixed
 * prefix chosen per case and the payload appended.
 */
#include "zuvo/local_store/error.hpp"

#include <string>
#include <type_traits>

namespace zuvo::local_store::error {

std::string StoreError::describe() const {
  // The `if constexpr` chain is resolved per alternative type at compile time, so each
  // instantiation of the lambda returns exactly one of these texts.
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, Sqlite>) {
          return "sqlite error " + std::to_string(e.code) + ": " + e.message;
        } else if constexpr (std::is_same_v<E, Json>) {
          return "json error: " + e.message;
        } else if constexpr (std::is_same_v<E, Time>) {
          // `Time` carries no payload, so its text is fixed.
          return "system clock is before the Unix epoch";
        } else if constexpr (std::is_same_v<E, MigrationChecksumMismatch>) {
          return "migration " + std::to_string(e.version) + " checksum mismatch: expected " +
                 e.expected + ", recorded " + e.actual;
        } else if constexpr (std::is_same_v<E, MigrationNameMismatch>) {
          // Names are quoted so that an empty name stays visible. For example, version 2 recorded
          // as "" reads: migration 2 name mismatch: expected "x", recorded "".
          return "migration " + std::to_string(e.version) + " name mismatch: expected \"" +
                 e.expected + "\", recorded \"" + e.found + "\"";
        } else if constexpr (std::is_same_v<E, UnsupportedSchemaVersion>) {
          return "unsupported schema version " + std::to_string(e.found) + " (supported " +
                 std::to_string(e.supported) + ")";
        } else if constexpr (std::is_same_v<E, InvalidMigrationHistory>) {
          return "invalid migration history: " + e.reason;
        } else if constexpr (std::is_same_v<E, InvalidArgument>) {
          return "invalid argument " + e.field + ": " + e.reason;
        } else if constexpr (std::is_same_v<E, InvalidCount>) {
          return "invalid count: " + e.name;
        } else {
          // Any alternative added to the variant without its own branch lands here and fails to
          // compile.
          static_assert(std::is_same_v<E, NotFound>);
          // For example, NotFound{"project", "p1"} reads: project not found: p1.
          return e.entity + " not found: " + e.id;
        }
      },
      value);
}

}  // namespace zuvo::local_store::error
