/*
 * Shared by the tests of several repositories. `exec` and `describe` turn store failures into test
 * failures with readable messages. `open_store` always uses one fixed instant as its clock, so
 * stored times are the same on every run.
 */
#pragma once
// Temporary database files and small readers shared by the local-store tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "zuvo/local_store/clock.hpp"
#include "zuvo/local_store/connection.hpp"
#include "zuvo/local_store/error.hpp"
#include "zuvo/local_store/local_store.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::local_store::testing {

// Gives "ok" or the error's own description, for appending to assertion messages.
template <class T>
std::string describe(const StoreResult<T>& result) {
  return result.ok() ? std::string("ok") : result.error().describe();
}

using TempDir = zuvo::testing::TempFolder;

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Each call of the returned clock yields the same instant.
inline WallClock fixed_clock(std::int64_t seconds, std::int64_t nanoseconds = 0) {
  return [=] { return WallTime{seconds, nanoseconds}; };
}

// A configured connection without migrations, for building fixtures by hand.
inline Connection raw_connection(const std::filesystem::path& path) {
  auto connection = Connection::open(path.native(), kOpenFlags);
  EXPECT_TRUE(connection.ok()) << describe(connection);
  auto configured = configure_connection(*connection);
  EXPECT_TRUE(configured.ok()) << describe(configured);
  return std::move(*connection);
}

// The ASSERT stops only this helper; the caller continues after a failed batch, with the SQL shown
// in the message.
inline void exec(Connection& connection, std::string_view sql) {
  auto done = connection.execute_batch(sql);
  ASSERT_TRUE(done.ok()) << describe(done) << " in: " << sql;
}

// Opens a current database at `path`, failing the test when that is impossible.
inline LocalStore open_store(const std::filesystem::path& path) {
  auto store = LocalStore::open(path, fixed_clock(1'700'000'000));
  EXPECT_TRUE(store.ok()) << describe(store);
  return std::move(*store);
}

}  // namespace zuvo::local_store::testing
