#pragma once
// Canonical file-system paths for paths that arrive as text from the page.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "zuvo/core/result.hpp"

namespace zuvo::desktop_host::store {

// Every symbolic link and "." or ".." resolved against the file system, or the
// system's reason why it cannot be. A text holding a NUL byte is refused
// (EINVAL): the system would silently resolve only the part before it.
core::Result<std::filesystem::path, std::error_code> canonicalize(std::string_view path);

}  // namespace zuvo::desktop_host::store
