#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

namespace zuvo::testing {

inline constexpr auto kExecutable = static_cast<std::filesystem::perms>(0755);
inline constexpr auto kPlain = static_cast<std::filesystem::perms>(0644);

class TempFolder {
 public:
  // The folder's name is `name_start` followed by six random characters; a test whose subject
  // must cope with unusual characters in a path puts them here.
  explicit TempFolder(std::string_view name_start = "zuvo-test-") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(name_start) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    // Canonical, so that paths a program under test resolves compare equal to ours.
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (creating its folders) with the given mode.
  std::filesystem::path write(std::string_view name, std::string_view content,
                              std::filesystem::perms mode = kPlain) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    std::filesystem::permissions(file, mode);
    return file;
  }
  std::filesystem::path mkdir(std::string_view name) const {
    const auto dir = path_ / name;
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zuvo::testing
