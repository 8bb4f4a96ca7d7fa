#pragma once
// Finding a program on the search path, in the host.

#include <filesystem>
#include <optional>
#include <string_view>

namespace zuvo::runtime {

// The first `dir/name` that is a regular file (links followed) with an execute bit, for each
// directory of `search_path` (default: the PATH variable) in order. Empty and relative entries are
// skipped, so nothing is ever looked up in the current directory; the result is therefore
// absolute. None when nothing fits, when PATH is unset, or when `name` is empty or holds "/".
std::optional<std::filesystem::path> find_in_path(
    std::string_view name, std::optional<std::string_view> search_path = std::nullopt);

}  // namespace zuvo::runtime
