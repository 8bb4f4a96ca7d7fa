/*
 * Resolves a path to its canonical form; an empty path or one with an embedded NUL becomes
 * invalid_argument before the filesystem is consulted.
 */
#include "zuvo/desktop_host/store/canonical_path.hpp"

#include <cerrno>

namespace zuvo::desktop_host::store {

core::Result<std::filesystem::path, std::error_code> canonicalize(std::string_view path) {
  if (path.find('\0') != std::string_view::npos || path.empty()) {
    return core::err(std::make_error_code(std::errc::invalid_argument));
  }
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(path), error);
  if (error) return core::err(error);
  return canonical;
}

}  // namespace zuvo::desktop_host::store
