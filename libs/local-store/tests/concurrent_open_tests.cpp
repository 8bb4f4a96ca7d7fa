// Two starts of the program at the same moment (a double click) open one fresh
// database file from two processes at once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "store_test_support.hpp"
#include "zuvo/local_store/local_store.hpp"
#include "zuvo/local_store/migration.hpp"

namespace zuvo::local_store {
namespace {

using testing::TempDir;

// Forks a process that waits until `gate` reaches its end, then opens `path`
// and exits with 0 when the open succeeded.
pid_t fork_opener(const std::filesystem::path& path, int gate_read, int gate_write) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(gate_write);
    char byte = 0;
    // Returns 0 once every writer is closed: the parent lets both go together.
    (void)!::read(gate_read, &byte, 1);
    auto store = LocalStore::open(path);
    if (!store.ok()) {
      const std::string why = store.error().describe() + "\n";
      (void)!::write(2, why.data(), why.size());
    }
    std::_Exit(store.ok() ? 0 : 1);
  }
  return pid;
}

TEST(ConcurrentOpen, TwoProcessesOpeningOneFreshFileBothSucceedAndMigrateItOnce) {
  // Each round is a new file; with the busy timeout set after the journal-mode
  // switch, or migration 1 run in a deferred transaction, about half of the
  // rounds fail, so twenty rounds catch either fault.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    const auto path = dir.path() / "zuvo-local.sqlite3";
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t first = fork_opener(path, gate[0], gate[1]);
    const pid_t second = fork_opener(path, gate[0], gate[1]);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t child : {first, second}) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an opener failed";
    }

    auto store = LocalStore::open(path);
    ASSERT_TRUE(store.ok()) << store.error();
    auto history = applied_migrations(store->connection());
    ASSERT_TRUE(history.ok());
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ((*history)[0].version, 1);
    EXPECT_EQ((*history)[1].version, 2);
  }
}

}  // namespace
}  // namespace zuvo::local_store
