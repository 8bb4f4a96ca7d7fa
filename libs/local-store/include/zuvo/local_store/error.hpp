#pragma once
// The one failure type of the local store. Its values carry diagnostics for
// developers only (English or fixed texts); the host turns every one of them
// into the same user sentence, so nothing here is ever shown to a user.

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

#include "zuvo/core/result.hpp"
#include "zuvo/core/sum_type.hpp"

namespace zuvo::local_store::error {

struct StoreErrorCases {
  // A failure of the database library (open, prepare, bind, step, column read,
  // transaction): its extended result code and message.
  struct Sqlite {
    int code = 0;
    std::string message;
    friend bool operator==(const Sqlite&, const Sqlite&) = default;
  };
  // Stored statistics that are not JSON text.
  struct Json {
    std::string message;
    friend bool operator==(const Json&, const Json&) = default;
  };
  // The wall clock reads a time before the Unix epoch.
  struct Time {
    friend bool operator==(const Time&, const Time&) = default;
  };
  struct MigrationChecksumMismatch {
    std::int64_t version = 0;
    std::string expected;  // computed from the built-in text
    std::string actual;    // as recorded in the database
    friend bool operator==(const MigrationChecksumMismatch&,
                           const MigrationChecksumMismatch&) = default;
  };
  struct MigrationNameMismatch {
    std::int64_t version = 0;
    std::string expected;  // built-in
    std::string found;     // recorded
    friend bool operator==(const MigrationNameMismatch&, const MigrationNameMismatch&) = default;
  };
  struct UnsupportedSchemaVersion {
    std::int64_t found = 0;
    std::int64_t supported = 0;
    friend bool operator==(const UnsupportedSchemaVersion&,
                           const UnsupportedSchemaVersion&) = default;
  };
  struct InvalidMigrationHistory {
    std::string reason;
    friend bool operator==(const InvalidMigrationHistory&,
                           const InvalidMigrationHistory&) = default;
  };
  struct InvalidArgument {
    std::string field;
    std::string reason;
    friend bool operator==(const InvalidArgument&, const InvalidArgument&) = default;
  };
  struct InvalidCount {
    std::string name;
    friend bool operator==(const InvalidCount&, const InvalidCount&) = default;
  };
  struct NotFound {
    std::string entity;
    std::string id;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };

  using Variant = std::variant<Sqlite, Json, Time, MigrationChecksumMismatch, MigrationNameMismatch,
                               UnsupportedSchemaVersion, InvalidMigrationHistory, InvalidArgument,
                               InvalidCount, NotFound>;
};

struct StoreError : core::SumType<StoreErrorCases> {
  using SumType::SumType;

  // One English line naming the variant and its payload, for logs and test output.
  std::string describe() const;

  friend std::ostream& operator<<(std::ostream& out, const StoreError& e) {
    return out << e.describe();
  }
};

}  // namespace zuvo::local_store::error

namespace zuvo::local_store {

using error::StoreError;

template <class T>
using StoreResult = core::Result<T, StoreError>;

}  // namespace zuvo::local_store
