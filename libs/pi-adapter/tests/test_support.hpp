#pragma once
// Helpers shared by the adapter's tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

#include "zuvo/pi_adapter/adapter_error.hpp"

namespace zuvo::pi_adapter {

// Readable failure messages in test output.
inline void PrintTo(const AdapterError& error, std::ostream* os) { *os << describe(error); }

}  // namespace zuvo::pi_adapter

namespace zuvo::pi_adapter::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zuvo-pi-adapter-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (creating its folders) with the given mode.
  std::filesystem::path write(std::string_view name, std::string_view content,
                              std::filesystem::perms mode) const {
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

inline constexpr auto kExecutable = static_cast<std::filesystem::perms>(0755);
inline constexpr auto kPlain = static_cast<std::filesystem::perms>(0644);

}  // namespace zuvo::pi_adapter::testing
