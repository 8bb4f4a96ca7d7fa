/*
 * Tests how the data and cache directories are chosen from an injected environment lookup, and how
 * create_private_directories() behaves on disk. An absolute XDG variable wins; a relative or empty
 * one is ignored in favour of HOME. A relative HOME, or none at all, is an error. The directory
 * tests check the 0700 mode of new directories, that an existing parent keeps its mode, that ".."
 * after a symlink is resolved by the system, and that an error names a file found in the path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "zuvo/desktop_shell/data_dir.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::desktop_shell {
namespace {

// The map is copied into the lambda, so the lookup outlives its argument; a name that is not in
// the map reads as unset.
EnvironmentLookup fake_environment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ApplicationDirs, FollowTheXdgRules) {
  using Lookup = core::Result<std::filesystem::path, std::string> (*)(std::string_view,
                                                                      const EnvironmentLookup&);
  struct Case {
    const char* name;
    Lookup lookup;
    std::map<std::string, std::string> environment;
    // Each row names the lookup it tests and is labelled in every failure message by `name`.
    const char* expected;  // nullptr: an error
  };
  const Case cases[] = {
      {"absolute XDG_DATA_HOME",
       application_data_dir,
       {{"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"}, {"HOME", "/home/u"}},
       "/data/app.zuvo.desktop"},
      {"relative XDG_DATA_HOME is ignored",
       application_data_dir,
       {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
       "/home/u/.local/share/app.zuvo.desktop"},
      {"empty XDG_DATA_HOME is ignored",
       application_data_dir,
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share/app.zuvo.desktop"},
      {"data: only HOME",
       application_data_dir,
       {{"HOME", "/home/u"}},
       "/home/u/.local/share/app.zuvo.desktop"},
      {"relative HOME", application_data_dir, {{"HOME", "home"}}, nullptr},
      {"nothing set", application_data_dir, {}, nullptr},
      {"absolute XDG_CACHE_HOME",
       application_cache_dir,
       {{"XDG_CACHE_HOME", "/cache"}, {"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}},
       "/cache/app.zuvo.desktop"},
      {"relative XDG_CACHE_HOME is ignored",
       application_cache_dir,
       {{"XDG_CACHE_HOME", "cache"}, {"HOME", "/home/u"}},
       "/home/u/.cache/app.zuvo.desktop"},
      {"cache: only HOME",
       application_cache_dir,
       {{"HOME", "/home/u"}},
       "/home/u/.cache/app.zuvo.desktop"},
      {"cache: nothing but XDG_DATA_HOME",
       application_cache_dir,
       {{"XDG_DATA_HOME", "/data"}},
       nullptr},
  };
  for (const Case& c : cases) {
    auto dir = c.lookup("app.zuvo.desktop", fake_environment(c.environment));
    if (c.expected == nullptr) {
      EXPECT_FALSE(dir.ok()) << c.name;
    } else {
      // ASSERT ends the whole test at the first lookup that unexpectedly fails, since dir-> would
      // otherwise read an error.
      ASSERT_TRUE(dir.ok()) << c.name;
      EXPECT_EQ(dir->string(), c.expected) << c.name;
    }
  }
}

class PrivateDirectories : public ::testing::Test {
 protected:
  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file-type bits and keeps permission bits plus setuid, setgid and sticky;
    // for example, a directory's 040700 becomes 0700.
    return info.st_mode & 07777;
  }

  zuvo::testing::TempFolder root_;
};

// Both the new parent "a" and the leaf must be 0700, and a second call on directories that already
// exist must still succeed.
TEST_F(PrivateDirectories, CreatesMissingParentsPrivateAndAcceptsThemTheSecondTime) {
  auto dir = root_ / "a" / "b" / "app.zuvo.desktop";
  ASSERT_TRUE(create_private_directories(dir).ok());
  EXPECT_EQ(mode_of(root_ / "a"), 0700u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_TRUE(create_private_directories(dir).ok());
}

TEST_F(PrivateDirectories, LeavesAnExistingDirectoryAsItIs) {
  auto dir = root_ / "shared";
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(create_private_directories(dir / "app").ok());
  EXPECT_EQ(mode_of(dir), 0755u);
}

TEST_F(PrivateDirectories, CreatesWhereTheSystemResolvesALinkFollowedByDotDot) {
  std::filesystem::create_directories(root_ / "elsewhere" / "target");
  std::filesystem::create_directory_symlink(root_ / "elsewhere" / "target", root_ / "link");
  auto dir = root_ / "link" / ".." / "y" / "app.zuvo.desktop";
  ASSERT_TRUE(create_private_directories(dir).ok());
  // The kernel takes ".." from the link's target, so that is where a file
  // below `dir` is opened; the lexically shortened root_/y must not be made.
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "elsewhere" / "y" / "app.zuvo.desktop"));
  EXPECT_FALSE(std::filesystem::exists(root_ / "y"));
  std::ofstream(dir / "probe") << "x";
  EXPECT_TRUE(std::filesystem::exists(root_ / "elsewhere" / "y" / "app.zuvo.desktop" / "probe"));
}

TEST_F(PrivateDirectories, RefusesAFileInThePathAndNamesIt) {
  std::ofstream(root_ / "file") << "x";
  auto made = create_private_directories(root_ / "file" / "app");
  ASSERT_FALSE(made.ok());
  // The error text must include the path of the file that blocks the directory.
  EXPECT_NE(made.error().find((root_ / "file").string()), std::string::npos) << made.error();
}

}  // namespace
}  // namespace zuvo::desktop_shell
