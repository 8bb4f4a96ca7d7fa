/*
 * Wraps one prepared SQLite statement handle with typed binding, stepping and strict column reads
 * that report failures as StoreError values. The object owns its handle: moves hand it over and
 * leave the source null, and the destructor or move assignment finalizes it. Bind failures return
 * the owning database's current error. Column reads first check the index and the stored type, so
 * a value is never converted. The optional readers turn NULL into an empty optional before passing
 * everything else to the strict ones.
 */
#include "zuvo/local_store/statement.hpp"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "zuvo/core/try.hpp"

namespace zuvo::local_store {

namespace {

// Any unlisted code, SQLITE_NULL included, is named "null"; used only in mismatch messages.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

}  // namespace

// The source is left with a null handle, and finalizing a null handle does nothing in SQLite.
Statement::Statement(Statement&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check, a self-move would finalize the handle it is about to keep.
  if (this != &other) {
    sqlite3_finalize(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(handle_); }

// The statement knows its connection, so a moved Connection never leaves a
// statement pointing at the old object.
StoreError Statement::last_error() const {
  sqlite3* db = sqlite3_db_handle(handle_);
  return StoreError::Sqlite{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

// Any code other than SQLITE_OK, such as SQLITE_RANGE for a bad parameter index, becomes the
// database's current error.
StoreResult<void> Statement::check_bind(int rc) const {
  if (rc != SQLITE_OK) {
    return core::err(last_error());
  }
  return {};
}

StoreResult<void> Statement::bind_text(int index, std::string_view value) {
  // The library binds NULL for a null pointer, and an empty view may have one:
  // an empty text must stay an empty text.
  const char* bytes = value.data() != nullptr ? value.data() : "";
  // SQLITE_TRANSIENT makes the library copy the bytes, so the caller's buffer may go away after
  // this returns. The explicit size keeps embedded zero bytes.
  return check_bind(
      sqlite3_bind_text64(handle_, index, bytes, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

StoreResult<void> Statement::bind_int64(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(handle_, index, value));
}

StoreResult<void> Statement::bind_null(int index) {
  return check_bind(sqlite3_bind_null(handle_, index));
}

StoreResult<void> Statement::bind_optional_text(int index,
                                                const std::optional<std::string>& value) {
  return value ? bind_text(index, *value) : bind_null(index);
}

StoreResult<void> Statement::bind_optional_int64(int index, std::optional<std::int64_t> value) {
  return value ? bind_int64(index, *value) : bind_null(index);
}

// Any code other than ROW or DONE, such as a busy database or a constraint failure, becomes an
// error.
StoreResult<bool> Statement::step() {
  const int rc = sqlite3_step(handle_);
  if (rc == SQLITE_ROW) {
    return true;
  }
  if (rc == SQLITE_DONE) {
    return false;
  }
  return core::err(last_error());
}

// For statements that must not produce rows; a row is reported as SQLITE_MISUSE.
StoreResult<void> Statement::run() {
  ZUVO_TRY(const bool row, step());
  if (row) {
    return core::err(StoreError::Sqlite{SQLITE_MISUSE, "statement returned rows"});
  }
  return {};
}

// The index is checked first, so the type lookup only sees real columns. The type must match
// exactly: integer 5 read as text fails rather than converting.
StoreResult<void> Statement::expect_type(int column, int type, const char* wanted) const {
  if (column < 0 || column >= sqlite3_column_count(handle_)) {
    return core::err(
        StoreError::Sqlite{SQLITE_RANGE, "column " + std::to_string(column) + " out of range"});
  }
  const int actual = sqlite3_column_type(handle_, column);
  if (actual != type) {
    return core::err(StoreError::Sqlite{SQLITE_MISMATCH, "column " + std::to_string(column) +
                                                             " holds " + type_name(actual) +
                                                             ", expected " + wanted});
  }
  return {};
}

StoreResult<std::string> Statement::text(int column) const {
  ZUVO_TRY_VOID(expect_type(column, SQLITE_TEXT, "text"));
  // Text is fetched before its byte count, so the count describes the UTF-8 form just produced.
  const auto* bytes = sqlite3_column_text(handle_, column);
  const int size = sqlite3_column_bytes(handle_, column);
  if (bytes == nullptr) {
    // Only an out-of-memory condition makes the library return no text here.
    return core::err(last_error());
  }
  // The length comes from the byte count, so zero bytes inside the text survive.
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

StoreResult<std::optional<std::string>> Statement::optional_text(int column) const {
  // NULL is tested only for a valid index; a bad index falls through to text, which reports
  // SQLITE_RANGE.
  if (column >= 0 && column < sqlite3_column_count(handle_) &&
      sqlite3_column_type(handle_, column) == SQLITE_NULL) {
    return std::optional<std::string>{};
  }
  ZUVO_TRY(auto value, text(column));
  return std::optional<std::string>(std::move(value));
}

StoreResult<std::int64_t> Statement::int64(int column) const {
  ZUVO_TRY_VOID(expect_type(column, SQLITE_INTEGER, "integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(handle_, column));
}

StoreResult<std::optional<std::int64_t>> Statement::optional_int64(int column) const {
  if (column >= 0 && column < sqlite3_column_count(handle_) &&
      sqlite3_column_type(handle_, column) == SQLITE_NULL) {
    return std::optional<std::int64_t>{};
  }
  ZUVO_TRY(const std::int64_t value, int64(column));
  return std::optional<std::int64_t>(value);
}

}  // namespace zuvo::local_store
