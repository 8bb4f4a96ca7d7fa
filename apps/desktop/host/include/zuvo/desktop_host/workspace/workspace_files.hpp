#pragma once
// One page of the sorted list of a project's regular files, as paths relative
// to the project directory. The tree is walked afresh for every page, under
// fixed limits, without following symbolic links.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"

namespace zuvo::desktop_host::workspace {

inline constexpr std::uint32_t kDefaultFilePageLimit = 100;
inline constexpr std::uint32_t kMaxFilePageLimit = 100;
inline constexpr std::size_t kMaxCursorBytes = 1024;
inline constexpr std::size_t kMaxRelativePathBytes = 1024;
// The project directory is depth 0; a directory deeper than this fails the walk.
inline constexpr std::size_t kMaxDirectoryDepth = 128;
// Every entry counts (files, directories, links, anything else); one more fails.
inline constexpr std::size_t kMaxWalkEntries = 10'000;

struct WorkspaceFilesRequest {
  std::string project_id;
  std::optional<std::string> cursor;  // absent or null: the first page
  std::uint32_t limit = kDefaultFilePageLimit;
};

core::Result<WorkspaceFilesRequest, core::RecordError> read_workspace_files_request(
    const nlohmann::json& value);

struct WorkspaceFileDto {
  std::string relative_path;
  friend bool operator==(const WorkspaceFileDto&, const WorkspaceFileDto&) = default;
};

struct WorkspaceFilesPageDto {
  std::vector<WorkspaceFileDto> items;
  std::uint32_t total_count = 0;
  std::optional<std::string> next_cursor;  // the last item's path when more follow
};

// "items" (each {"relativePath": …}), "totalCount", "nextCursor".
core::Result<std::string, core::JsonWriteError> write_json(const WorkspaceFilesPageDto& page);

// Whether `cursor` may name a position: 1 to 1024 bytes, not absolute, and read
// as a path made of plain names only (no "..", no leading "."; repeated "/", a
// trailing "/" and "." after the first name are allowed).
bool is_valid_cursor(std::string_view cursor);

// Every regular file below `root` (a canonical directory), relative to it with
// components joined by "/", sorted in byte order. Directories are opened
// relative to their parent without following a link, so a directory swapped
// for a link during the walk is refused rather than followed.
core::Result<std::vector<std::string>, HostError> list_workspace_files(
    const std::filesystem::path& root);

// The command body: checks the limit and cursor, resolves the project through
// canonical_project_root (the store lock is held only there), walks, sorts and
// answers the page after the cursor.
core::Result<WorkspaceFilesPageDto, HostError> workspace_files(
    store::DesktopStore& store, const WorkspaceFilesRequest& request);

}  // namespace zuvo::desktop_host::workspace
