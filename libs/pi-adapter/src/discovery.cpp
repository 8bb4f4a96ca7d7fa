/*
 * Finds Pi's executable and checks paths for a start. A search looks up "pi" in the given search
 * path or the process's own, then the hit is canonicalised and must be a regular file with an
 * execute bit. Failing to resolve a path gives Io with the path as given. A status failure after
 * canonicalising gives NotExecutable for an executable but Io for a directory.
 */
#include "zuvo/pi_adapter/discovery.hpp"

#include <string_view>

#include "zuvo/runtime/path_lookup.hpp"

namespace zuvo::pi_adapter {
namespace fs = std::filesystem;
namespace {

// Any one of the three execute bits suffices; whether this process itself may run the file is not
// checked.
constexpr auto kAnyExecuteBit =
    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

bool is_executable_file(const fs::file_status& status) {
  return fs::is_regular_file(status) && (status.permissions() & kAnyExecuteBit) != fs::perms::none;
}

}  // namespace

core::Result<fs::path, AdapterError> discover_executable(
    const std::optional<std::string>& search_path) {
  // The lookup skips empty and relative entries and candidates without an
  // execute bit; the first usable one decides, even when it cannot be canonicalised.
  const auto found = search_path ? runtime::find_in_path("pi", std::string_view(*search_path))
                                 : runtime::find_in_path("pi");
  // NotFound comes only when the lookup yields no candidate; a candidate that then fails to
  // canonicalise gives Io instead.
  if (!found) return core::err(AdapterError::NotFound{});
  return canonical_executable(*found);
}

core::Result<fs::path, AdapterError> canonical_executable(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) return core::err(AdapterError::Io{path, ec});
  const fs::file_status status = fs::status(canonical, ec);
  // A failed status call is reported the same way as a file without an execute bit, carrying the
  // canonical path.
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
  // A path that exists but is not a directory is a configuration error, not an I/O error.
  if (!fs::is_directory(status)) {
    return core::err(AdapterError::InvalidConfig{"not a directory: " + canonical.string()});
  }
  return canonical;
}

}  // namespace zuvo::pi_adapter
