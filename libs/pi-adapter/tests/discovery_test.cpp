/*
 * Tests executable discovery over a colon-separated search path or the PATH variable, and the
 * canonical_executable and canonical_directory checks. Each table case builds files, links or
 * directories in a fresh TempDir and compares results through `show`. Empty or relative entries,
 * missing directories, directories named pi and files without execute bits are all expected to be
 * skipped. A canonicalisation failure is expected to end the search with an Io error that names
 * the uncanonicalised path.
 */
#include "zuvo/pi_adapter/discovery.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "test_support.hpp"

namespace zuvo::pi_adapter {
namespace {
namespace fs = std::filesystem;
using testing::kExecutable;
using testing::kPlain;
using testing::ScopedEnv;
using testing::TempDir;

using PathResult = core::Result<fs::path, AdapterError>;

// Folds a result into one string, so that a table mismatch prints the path or the error
// description in a single comparison.
std::string show(const PathResult& r) {
  return r.ok() ? "ok " + r.value().string() : describe(r.error());
}

// Changes the process-wide working directory for one scope and restores the old one on
// destruction. Nested instances must therefore unwind in reverse order, as the block in
// place_executable_beyond_path_limit does.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// Makes <dir>/l1/l2/pi readable through two short links while its canonical
// path is longer than the system's path limit, so it cannot be canonicalised.
// The folders are made relative to the working directory because their
// absolute names are too long for the kernel.
void place_executable_beyond_path_limit(const TempDir& tmp, const fs::path& dir) {
  std::string half;
  // Ten 250-character names joined by nine slashes give 2509 characters. The canonical path holds
  // this string twice plus the temp prefix, so it exceeds the path limit even though each half can
  // still be created on its own.
  for (int i = 0; i < 10; ++i) half += (i ? "/" : "") + std::string(250, 'd');
  const fs::path first = tmp.mkdir("deep/" + half);
  {
    ScopedCwd cwd(first);
    fs::create_directories(half);
    ScopedCwd inner(half);
    // The file is empty. The tests only need a regular file with execute bits, and they expect
    // empty files to be found.
    std::ofstream("pi") << "";
    fs::permissions("pi", kExecutable);
  }
  fs::create_directories(dir);
  // l1 points to the absolute path `first`, and l2 inside it is a relative link to `half`. This
  // makes dir/l1/l2/pi short to write, while resolving it yields the over-long canonical path.
  fs::create_symlink(first, dir / "l1");
  fs::create_symlink(half, first / "l2");
}

TEST(DiscoverExecutable, SearchTable) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> setup;  // gives the search path
    std::function<PathResult(const TempDir&)> expected;
  };
  // Each case returns the search path from setup and builds the expected result from the same
  // TempDir.
  const Case cases[] = {
      {"directory named pi is passed over",
       [](const TempDir& t) {
         t.mkdir("a/pi");
         t.write("b/pi", "", kExecutable);
         return (t / "a").string() + ":" + (t / "b").string();
       },
       [](const TempDir& t) -> PathResult { return t / "b/pi"; }},
      {"file without execute bits is passed over",
       [](const TempDir& t) {
         t.write("a/pi", "", kPlain);
         t.write("b/pi", "", kExecutable);
         return (t / "a").string() + ":" + (t / "b").string();
       },
       [](const TempDir& t) -> PathResult { return t / "b/pi"; }},
      {"only the others execute bit counts",
       [](const TempDir& t) {
         // Mode 0601 gives the owner read and write and gives execute only to others. The file is
         // still expected to be found, so the others execute bit alone is enough.
         t.write("a/pi", "", static_cast<fs::perms>(0601));
         return (t / "a").string();
       },
       [](const TempDir& t) -> PathResult { return t / "a/pi"; }},
      {"missing directory and empty entries skipped",
       [](const TempDir& t) {
         t.write("b/pi", "", kExecutable);
         // Leading, doubled and trailing colons produce empty entries. Together with the missing
         // directory, they must be skipped without any error.
         return "::" + (t / "missing").string() + "::" + (t / "b").string() + ":";
       },
       [](const TempDir& t) -> PathResult { return t / "b/pi"; }},
      {"link resolved to its target",
       [](const TempDir& t) {
         t.write("real/agent", "", kExecutable);
         t.mkdir("a");
         // The result is the link's target, not the path found on the search path.
         fs::create_symlink(t / "real/agent", t / "a/pi");
         return (t / "a").string();
       },
       [](const TempDir& t) -> PathResult { return t / "real/agent"; }},
      {"first executable wins",
       [](const TempDir& t) {
         t.write("a/pi", "", kExecutable);
         t.write("b/pi", "", kExecutable);
         return (t / "a").string() + ":" + (t / "b").string();
       },
       [](const TempDir& t) -> PathResult { return t / "a/pi"; }},
      {"nothing usable",
       [](const TempDir& t) {
         t.write("a/pi", "", kPlain);
         return (t / "a").string();
       },
       [](const TempDir&) -> PathResult { return core::err(AdapterError::NotFound{}); }},
      {"canonicalisation failure stops the search",
       [](const TempDir& t) {
         place_executable_beyond_path_limit(t, t / "a");
         t.write("b/pi", "", kExecutable);
         // a/l1/l2 comes first and cannot be canonicalised. The expected error, rather than b/pi,
         // shows that this failure ends the search instead of moving on to the next entry.
         return (t / "a/l1/l2").string() + ":" + (t / "b").string();
       },
       [](const TempDir& t) -> PathResult {
         // The error carries the path as built from the search entry, together with
         // filename_too_long.
         return core::err(AdapterError::Io{t / "a/l1/l2/pi",
                                           std::make_error_code(std::errc::filename_too_long)});
       }},
  };
  for (const auto& c : cases) {
    // A new TempDir for each case keeps one case's files out of the next.
    TempDir tmp;
    const std::string search_path = c.setup(tmp);
    EXPECT_EQ(show(discover_executable(search_path)), show(c.expected(tmp))) << c.name;
  }
}

TEST(DiscoverExecutable, UnsetPathIsNotFound) {
  ScopedEnv keep("PATH");
  ::unsetenv("PATH");
  // With PATH unset, the no-argument form gives NotFound rather than any other error.
  const auto result = discover_executable();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is<AdapterError::NotFound>());
}

TEST(DiscoverExecutable, ReadsPathVariable) {
  TempDir tmp;
  tmp.write("bin/pi", "", kExecutable);
  ScopedEnv keep("PATH");
  ::setenv("PATH", (tmp / "bin").c_str(), 1);
  EXPECT_EQ(show(discover_executable()), show(tmp / "bin/pi"));
}

// An empty or relative entry would run whatever "pi" lies in the host's
// current directory; such entries are never searched.
TEST(DiscoverExecutable, NeverSearchesCurrentDirectory) {
  TempDir tmp;
  tmp.write("pi", "", kExecutable);
  tmp.write("sub/pi", "", kExecutable);
  ScopedCwd cwd(tmp.path());
  // The working directory is tmp, so each of these entries could reach tmp/pi or tmp/sub/pi only
  // by resolving relative to it. NotFound for all five shows that empty and relative entries are
  // dropped.
  for (const char* search_path : {"", ":", ".", "sub", "./sub:"}) {
    const auto result = discover_executable(std::string(search_path));
    EXPECT_EQ(show(result), show(core::err(AdapterError::NotFound{}))) << '"' << search_path << '"';
  }
}

TEST(CanonicalPaths, Table) {
  struct Case {
    const char* name;
    std::function<fs::path(const TempDir&)> setup;  // gives the argument
    bool directory;  // canonical_directory, else canonical_executable
    std::function<PathResult(const TempDir&)> expected;
  };
  const auto enoent = std::make_error_code(std::errc::no_such_file_or_directory);
  const Case cases[] = {
      {"executable through a link",
       [](const TempDir& t) {
         t.write("x/tool", "", kExecutable);
         fs::create_symlink(t / "x/tool", t / "link");
         return t / "link";
       },
       false, [](const TempDir& t) -> PathResult { return t / "x/tool"; }},
      {"directory is not executable", [](const TempDir& t) { return t.mkdir("d") / "."; }, false,
       [](const TempDir& t) -> PathResult {
         // The trailing "." is resolved away, so the error names t/d.
         return core::err(AdapterError::NotExecutable{t / "d"});
       }},
      {"mode 644 is not executable",
       [](const TempDir& t) {
         t.write("f", "", kPlain);
         t.mkdir("x");
         // x/../f is resolved to f before the mode check, and the error names that canonical path.
         return t / "x/../f";
       },
       false,
       [](const TempDir& t) -> PathResult {
         return core::err(AdapterError::NotExecutable{t / "f"});
       }},
      {"missing executable keeps the caller's path", [](const TempDir& t) { return t / "none"; },
       false,
       [enoent](const TempDir& t) -> PathResult {
         // The target does not exist, so there is no canonical path, and the error keeps the
         // argument as given.
         return core::err(AdapterError::Io{t / "none", enoent});
       }},
      {"directory through a link",
       [](const TempDir& t) {
         t.mkdir("real");
         fs::create_symlink(t / "real", t / "dl");
         return t / "dl";
       },
       true, [](const TempDir& t) -> PathResult { return t / "real"; }},
      {"file is not a directory",
       [](const TempDir& t) {
         t.write("f", "", kPlain);
         fs::create_symlink(t / "f", t / "fl");
         // The link is followed, and the error names its target f, not the link fl.
         return t / "fl";
       },
       true,
       [](const TempDir& t) -> PathResult {
         return core::err(AdapterError::InvalidConfig{"not a directory: " + (t / "f").string()});
       }},
      {"missing directory keeps the caller's path", [](const TempDir& t) { return t / "no/dir"; },
       true,
       [enoent](const TempDir& t) -> PathResult {
         return core::err(AdapterError::Io{t / "no/dir", enoent});
       }},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path arg = c.setup(tmp);
    // One setup table drives both functions; `directory` selects which one runs.
    const PathResult got = c.directory ? canonical_directory(arg) : canonical_executable(arg);
    const PathResult want = c.expected(tmp);
    EXPECT_EQ(show(got), show(want)) << c.name;
    // `show` compares only the described text. When both sides failed, the error values themselves
    // are also compared for equality.
    if (!got.ok() && !want.ok()) {
      EXPECT_EQ(got.error(), want.error()) << c.name;
    }
  }
}

}  // namespace
}  // namespace zuvo::pi_adapter
