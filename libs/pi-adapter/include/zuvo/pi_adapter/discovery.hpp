#pragma once
// Finding the Pi executable and checking the paths a Pi start is given.

#include <filesystem>
#include <optional>
#include <string>

#include "zuvo/core/result.hpp"
#include "zuvo/pi_adapter/adapter_error.hpp"

namespace zuvo::pi_adapter {

// Looks for "pi" in each absolute directory of `search_path` (the PATH variable
// when none is given), in order. Empty and relative entries are skipped: they
// would make the host run whatever "pi" lies in its current directory. The
// first regular file with an execute bit ends the search with its
// canonical_executable result.
core::Result<std::filesystem::path, AdapterError> discover_executable(
    const std::optional<std::string>& search_path = std::nullopt);

// The canonical path of an existing regular file with at least one execute bit.
core::Result<std::filesystem::path, AdapterError> canonical_executable(
    const std::filesystem::path& path);

// The canonical path of an existing directory.
core::Result<std::filesystem::path, AdapterError> canonical_directory(
    const std::filesystem::path& path);

}  // namespace zuvo::pi_adapter
