/*
 * Tests find_in_path against a temporary tree built in SetUp, where folders each hold a "pi" entry
 * that is a directory, a file without execute bits, an executable script, a symlink to that
 * script, or an executable meant to be found only through the current directory. The table test
 * runs every search path with the working directory set to the "rel" folder, so any empty, dot or
 * relative entry that was actually searched would turn up a match and fail the case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "zuvo/runtime/path_lookup.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::runtime {
namespace {

namespace fs = std::filesystem;

class PathLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.path();
    for (const char* d : {"dir", "plain", "exec", "link", "rel"}) fs::create_directory(root_ / d);
    fs::create_directory(root_ / "dir" / "pi");  // a directory named pi
    make_file(root_ / "plain" / "pi", 0644);     // no execute bit
    make_file(root_ / "exec" / "pi", 0755);      // the real one
    make_file(root_ / "rel" / "pi", 0755);       // reachable only relatively
    fs::create_symlink(root_ / "exec" / "pi", root_ / "link" / "pi");
  }

  // chmod sets the mode after the write, so the bits asked for are the ones the file ends up with,
  // whatever the stream's default permissions were.
  static void make_file(const fs::path& p, mode_t mode) {
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), mode);
  }

  std::string dir(const char* name) const { return (root_ / name).string(); }
  zuvo::testing::TempFolder folder_;
  fs::path root_;
};

// Makes a folder the current directory for one test.
class CurrentDirectory {
 public:
  // The previous directory is captured before the change so the destructor can put it back when
  // the test scope ends, keeping later tests in the original working directory.
  explicit CurrentDirectory(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CurrentDirectory() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

TEST_F(PathLookup, FindsTheFirstExecutableRegularFileAndNeverARelativeOne) {
  // An executable pi in the current directory: an empty or relative entry that was looked up
  // would find it.
  CurrentDirectory in_rel(root_ / "rel");
  // From inside "rel", "../rel" resolves back to that same folder, so a lookup that honoured this
  // entry would find the executable pi there.
  const std::string rel = "../rel";
  struct Case {
    const char* name;
    std::string path;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"directory and plain file are passed over",
       dir("dir") + ":" + dir("plain") + ":" + dir("exec"), root_ / "exec" / "pi"},
      {"a link counts, its own path is answered", dir("link") + ":" + dir("exec"),
       root_ / "link" / "pi"},
      {"empty entries are skipped", "::" + dir("exec"), root_ / "exec" / "pi"},
      {"relative entries are skipped", rel + ":" + dir("plain"), std::nullopt},
      {"a dot entry is skipped", ".:" + dir("plain"), std::nullopt},
      {"a trailing empty entry is skipped", dir("plain") + ":", std::nullopt},
      {"an empty path finds nothing", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The case name is streamed into the failure message so a failing row of the table can be
    // identified.
    EXPECT_EQ(find_in_path("pi", c.path), c.expected) << c.name;
  }
}

TEST_F(PathLookup, NamesWithASlashOrEmptyAreNotLookedUp) {
  // "exec/pi" would resolve under root_, yet a name with a slash is answered with nothing rather
  // than searched.
  EXPECT_EQ(find_in_path("exec/pi", root_.string()), std::nullopt);
  EXPECT_EQ(find_in_path("", dir("exec")), std::nullopt);
}

}  // namespace
}  // namespace zuvo::runtime
