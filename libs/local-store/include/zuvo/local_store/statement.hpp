#pragma once
// One prepared SQLite statement. Column reads are type-strict: a value stored
// with another type than the one asked for fails the read instead of being
// converted, so a corrupt or foreign row never turns into a plausible value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zuvo/local_store/error.hpp"

struct sqlite3_stmt;

namespace zuvo::local_store {

// Owned by the thread that holds its connection; never shared.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are numbered from 1, as ?1, ?2, ... in the SQL text.
  StoreResult<void> bind_text(int index, std::string_view value);
  StoreResult<void> bind_int64(int index, std::int64_t value);
  StoreResult<void> bind_null(int index);
  StoreResult<void> bind_optional_text(int index, const std::optional<std::string>& value);
  StoreResult<void> bind_optional_int64(int index, std::optional<std::int64_t> value);

  // Advances to the next row: true when a row is ready to read, false when done.
  StoreResult<bool> step();
  // Runs a statement that must not produce rows; a row counts as a failure.
  StoreResult<void> run();

  // Columns are numbered from 0.
  StoreResult<std::string> text(int column) const;
  StoreResult<std::optional<std::string>> optional_text(int column) const;
  StoreResult<std::int64_t> int64(int column) const;
  StoreResult<std::optional<std::int64_t>> optional_int64(int column) const;

 private:
  friend class Connection;
  explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}

  StoreError last_error() const;
  StoreResult<void> check_bind(int rc) const;
  StoreResult<void> expect_type(int column, int type, const char* wanted) const;

  sqlite3_stmt* handle_ = nullptr;
};

}  // namespace zuvo::local_store
