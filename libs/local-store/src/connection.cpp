/*
 * Wraps one raw SQLite handle and turns every library failure into `StoreError::Sqlite`. `open`
 * wraps whatever handle the library returns, so the destructor closes it even on failure. Both
 * `prepare` and `execute_batch` refuse SQL that contains a zero byte. `prepare` accepts exactly
 * one statement, using `holds_statement` to inspect what follows it. `execute_batch` prepares and
 * steps statements one after another until the text runs out, and the transaction helpers send
 * BEGIN, COMMIT and ROLLBACK through it.
 */
#include "zuvo/local_store/connection.hpp"

#include <sqlite3.h>

#include <utility>

#include "zuvo/core/try.hpp"

namespace zuvo::local_store {

namespace {

// Without a handle there is no message for this connection, so the text comes from the code alone.
// With a handle, its extended code and message are reported in place of `rc`.
StoreError sqlite_error(sqlite3* db, int rc) {
  if (db == nullptr) {
    return StoreError::Sqlite{rc, sqlite3_errstr(rc)};
  }
  return StoreError::Sqlite{sqlite3_extended_errcode(db), sqlite3_errmsg(db)};
}

// Whether `rest` holds anything besides white space and comments: a second
// statement that a single-statement call would otherwise drop silently.
bool holds_statement(sqlite3* db, std::string_view rest) {
  if (rest.empty()) {
    return false;
  }
  sqlite3_stmt* raw = nullptr;
  // A prepare failure also counts as a statement, because text that does not parse is not mere
  // white space. A null statement with SQLITE_OK means only white space or comments remained.
  const int rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &raw, nullptr);
  sqlite3_finalize(raw);
  return rc != SQLITE_OK || raw != nullptr;
}

// The library stops reading SQL at a zero byte, so whatever follows one would
// be dropped without a word (or, in a batch, never make progress).
StoreResult<void> refuse_zero_byte(std::string_view sql) {
  if (sql.find('\0') != std::string_view::npos) {
    return core::err(StoreError::Sqlite{SQLITE_MISUSE, "SQL text contains a zero byte"});
  }
  return {};
}

}  // namespace

StoreResult<Connection> Connection::open(std::string_view path, int flags) {
  if (path.find('\0') != std::string_view::npos) {
    return core::err(StoreError::Sqlite{SQLITE_CANTOPEN, "path contains a zero byte"});
  }
  // `sqlite3_open_v2` needs a NUL-terminated name, and a string_view need not end in one, so it is
  // copied into a std::string first.
  const std::string name(path);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  // The library may hand out a handle even when opening failed; it must be closed either way.
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    return core::err(sqlite_error(raw, rc));
  }
  // Extended codes are turned on so that later errors keep them; a caller comparing primary codes
  // masks the low byte.
  sqlite3_extended_result_codes(raw, 1);
  return connection;
}

Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

// The self-move guard stops the object from closing the handle it is about to keep. A moved-from
// object holds null, which `sqlite3_close_v2` accepts as a no-op.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(handle_); }

StoreResult<Statement> Connection::prepare(std::string_view sql) {
  ZUVO_TRY_VOID(refuse_zero_byte(sql));
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  // It is wrapped at once, so every error return below finalizes it.
  Statement statement(raw);
  if (rc != SQLITE_OK) {
    return core::err(sqlite_error(handle_, rc));
  }
  if (raw == nullptr) {
    return core::err(StoreError::Sqlite{SQLITE_MISUSE, "no statement in SQL text"});
  }
  // The rest runs from `tail` to the end of the input. For example, "SELECT 1; SELECT 2" leaves "
  // SELECT 2", and the call fails.
  const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  if (holds_statement(handle_, rest)) {
    return core::err(StoreError::Sqlite{SQLITE_MISUSE, "more than one statement in SQL text"});
  }
  return statement;
}

StoreResult<void> Connection::execute_batch(std::string_view sql) {
  ZUVO_TRY_VOID(refuse_zero_byte(sql));
  const char* next = sql.data();
  const char* const end = sql.data() + sql.size();
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(handle_, next, static_cast<int>(end - next), &raw, &tail);
    Statement statement(raw);
    if (rc != SQLITE_OK) {
      return core::err(sqlite_error(handle_, rc));
    }
    next = tail;
    if (raw == nullptr) {
      continue;  // white space or a comment
    }
    // Stepping until done discards any rows. A failing statement stops the batch, leaving earlier
    // statements applied and later ones unrun.
    while (true) {
      ZUVO_TRY(const bool row, statement.step());
      if (!row) {
        break;
      }
    }
  }
  return {};
}

StoreResult<void> Connection::set_busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(handle_, milliseconds);
  if (rc != SQLITE_OK) {
    return core::err(sqlite_error(handle_, rc));
  }
  return {};
}

StoreResult<void> Connection::with_deferred_transaction(
    const std::function<StoreResult<void>()>& body) {
  return with_transaction("BEGIN DEFERRED", body);
}

StoreResult<void> Connection::with_immediate_transaction(
    const std::function<StoreResult<void>()>& body) {
  return with_transaction("BEGIN IMMEDIATE", body);
}

StoreResult<void> Connection::with_transaction(std::string_view begin,
                                               const std::function<StoreResult<void>()>& body) {
  // If BEGIN fails, `body` never runs and there is nothing to roll back.
  ZUVO_TRY_VOID(execute_batch(begin));
  StoreResult<void> outcome = body();
  if (outcome) {
    outcome = execute_batch("COMMIT");
  }
  // The body or a failed COMMIT may already have ended the transaction. ROLLBACK is sent only
  // while one is still open, since otherwise it would fail for no reason.
  if (!outcome && in_transaction()) {
    // The first error is the one worth reporting; a failed rollback adds nothing.
    (void)execute_batch("ROLLBACK");
  }
  return outcome;
}

// Autocommit mode is off exactly while a transaction is open.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle_) == 0; }

std::int64_t Connection::changes() const { return sqlite3_changes64(handle_); }

StoreError Connection::last_error() const {
  return StoreError::Sqlite{sqlite3_extended_errcode(handle_), sqlite3_errmsg(handle_)};
}

}  // namespace zuvo::local_store
