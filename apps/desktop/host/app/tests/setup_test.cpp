/*
 * Tests open_desktop_store, which creates the data directory and its SQLite database and registers
 * a DesktopStore in the given StateRegistry. A second call with the same directory opens the
 * existing database file again. When the database cannot be opened, the error is the fixed user
 * sentence and no store is registered. When the directory cannot be created, the error names the
 * path, and again no store is registered.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "zuvo/desktop_host/app/setup.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::desktop_host {
namespace {

class SetupStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp only computes the paths and creates nothing, so open_desktop_store has to create the
    // whole chain under the temporary folder.
    root_ = folder_.path();
    data_dir_ = root_ / "share" / "app.zuvo.desktop";
  }

  zuvo::testing::TempFolder folder_;
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
};

TEST_F(SetupStep, FirstStartCreatesThePrivateDirectoryAndDatabaseSecondReusesThem) {
  StateRegistry first;
  ASSERT_TRUE(open_desktop_store(first, data_dir_).ok());
  EXPECT_NE(first.try_get<store::DesktopStore>(), nullptr);
  struct stat info {};
  ASSERT_EQ(::stat(data_dir_.c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits: the directory must be readable, writable and
  // searchable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  auto database = data_dir_ / "zuvo-local.sqlite3";
  ASSERT_TRUE(std::filesystem::exists(database));

  struct stat before {};
  ::stat(database.c_str(), &before);
  StateRegistry second;
  ASSERT_TRUE(open_desktop_store(second, data_dir_).ok());
  struct stat after {};
  ::stat(database.c_str(), &after);
  // An unchanged inode shows that the second call opened the existing file rather than deleting
  // and recreating it.
  EXPECT_EQ(before.st_ino, after.st_ino) << "the same file is opened again";
}

TEST_F(SetupStep, DatabaseThatCannotBeOpenedReportsOnlyTheFixedSentence) {
  std::filesystem::create_directories(data_dir_);
  std::ofstream(data_dir_ / "zuvo-local.sqlite3", std::ios::binary | std::ios::trunc)
      << "this is not a database file, it is plain text long enough to fill a header page";
  StateRegistry states;
  auto opened = open_desktop_store(states, data_dir_);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "本地数据操作失败，请重试并保留诊断信息。");
  EXPECT_EQ(states.try_get<store::DesktopStore>(), nullptr);
}

TEST_F(SetupStep, DirectoryThatCannotBeCreatedCarriesTheSystemReason) {
  // A plain file named share stands where a parent directory must go, so creating the directories
  // fails.
  std::ofstream(root_ / "share") << "a file where a directory belongs";
  StateRegistry states;
  auto opened = open_desktop_store(states, data_dir_);
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().find("share"), std::string::npos) << opened.error();
  EXPECT_EQ(states.try_get<store::DesktopStore>(), nullptr);
}

}  // namespace
}  // namespace zuvo::desktop_host
