#pragma once
// One open SQLite connection, closed when dropped.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zuvo/local_store/error.hpp"
#include "zuvo/local_store/statement.hpp"

struct sqlite3;

namespace zuvo::local_store {

// Opened without SQLite's own mutex: exactly one thread may use it at a time,
// which the host guarantees by keeping it behind DesktopStore's lock.
class Connection {
 public:
  // `path` is handed to sqlite3_open_v2 as is; a path with a zero byte in it is
  // refused, since the library would silently open the truncated name.
  static StoreResult<Connection> open(std::string_view path, int flags);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Prepares one statement afresh; text after the first statement is refused.
  StoreResult<Statement> prepare(std::string_view sql);
  // Runs every statement of `sql` in order; rows they return are ignored.
  StoreResult<void> execute_batch(std::string_view sql);
  StoreResult<void> set_busy_timeout(int milliseconds);

  // Runs `body` inside "BEGIN DEFERRED" ... "COMMIT". When anything fails after
  // the transaction began, a transaction still open is rolled back (a failed
  // rollback is ignored) and the first error is returned, so a failed write
  // leaves nothing behind.
  StoreResult<void> with_deferred_transaction(const std::function<StoreResult<void>()>& body);
  // The same inside "BEGIN IMMEDIATE": the write lock is taken (waiting out the
  // busy timeout) before `body` reads anything, so what it reads cannot be
  // changed by another connection before it writes.
  StoreResult<void> with_immediate_transaction(const std::function<StoreResult<void>()>& body);

  bool in_transaction() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // The library's current error as a value.
  StoreError last_error() const;

 private:
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  StoreResult<void> with_transaction(std::string_view begin,
                                     const std::function<StoreResult<void>()>& body);

  sqlite3* handle_ = nullptr;
};

}  // namespace zuvo::local_store
