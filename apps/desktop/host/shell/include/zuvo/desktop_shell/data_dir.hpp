#pragma once
// The per-user application data directory.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"

namespace zuvo::desktop_shell {

// Reads one environment variable; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment, with the account's home directory from the user
// database standing in for an unset or relative HOME.
EnvironmentLookup process_environment();

// $XDG_DATA_HOME when it is an absolute path (the XDG rules ignore a relative
// one), otherwise $HOME/.local/share; then `identifier`. The error text names
// what is missing.
core::Result<std::filesystem::path, std::string> application_data_dir(
    std::string_view identifier, const EnvironmentLookup& environment);

// The same for files that may be thrown away and made again: $XDG_CACHE_HOME
// when absolute, otherwise $HOME/.cache; then `identifier`.
core::Result<std::filesystem::path, std::string> application_cache_dir(
    std::string_view identifier, const EnvironmentLookup& environment);

// Creates `dir` and every missing parent with mode 0700, as the XDG rules ask
// of a data directory. Existing directories are accepted as they are; an
// existing entry that is not a directory is an error. ".." and symbolic links
// in `dir` are resolved by the system, as every later open of a path below
// `dir` resolves them. The error text carries
// the failing path and the system's reason.
core::Result<void, std::string> create_private_directories(const std::filesystem::path& dir);

}  // namespace zuvo::desktop_shell
