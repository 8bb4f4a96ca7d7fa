#include "zuvo/pi_adapter/discovery.hpp"

#include <cstdlib>
#include <string_view>

namespace zuvo::pi_adapter {
namespace fs = std::filesystem;
namespace {

constexpr auto kAnyExecuteBit =
    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

bool is_executable_file(const fs::file_status& status) {
  return fs::is_regular_file(status) && (status.permissions() & kAnyExecuteBit) != fs::perms::none;
}

}  // namespace

core::Result<fs::path, AdapterError> discover_executable(
    const std::optional<std::string>& search_path) {
  std::string path_text;
  if (search_path) {
    path_text = *search_path;
  } else if (const char* env = std::getenv("PATH")) {
    path_text = env;
  } else {
    return core::err(AdapterError::NotFound{});
  }

  std::string_view rest = path_text;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    const fs::path dir(entry);
    if (dir.is_absolute()) {
      const fs::path candidate = dir / "pi";
      std::error_code ec;
      const fs::file_status status = fs::status(candidate, ec);
      if (!ec && is_executable_file(status)) return canonical_executable(candidate);
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return core::err(AdapterError::NotFound{});
}

core::Result<fs::path, AdapterError> canonical_executable(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return core::err(AdapterError::Io{path, ec});
  const fs::file_status status = fs::status(canonical, ec);
  if (ec || !is_executable_file(status)) {
    return core::err(AdapterError::NotExecutable{std::move(canonical)});
  }
  return canonical;
}

core::Result<fs::path, AdapterError> canonical_directory(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return core::err(AdapterError::Io{path, ec});
  const fs::file_status status = fs::status(canonical, ec);
  if (ec) return core::err(AdapterError::Io{std::move(canonical), ec});
  if (!fs::is_directory(status)) {
    return core::err(AdapterError::InvalidConfig{"not a directory: " + canonical.string()});
  }
  return canonical;
}

}  // namespace zuvo::pi_adapter
