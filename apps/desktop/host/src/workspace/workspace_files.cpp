/*
 * Lists the regular files under a project root as sorted, slash-separated relative paths and
 * serves them one page at a time. workspace_files checks the limit and cursor, resolves the root
 * through the store, and calls list_workspace_files. That function walks the tree with
 * enumerate_directory, opening each directory by descriptor relative to its parent with O_NOFOLLOW
 * so no link is followed, and collects paths in one shared Walk. After a bytewise sort, a page
 * starts just after the last path not greater than the cursor, so the cursor need not name a file
 * that still exists. read_workspace_files_request and write_json convert the request and the page
 * to and from JSON.
 */
#include "zuvo/desktop_host/workspace/workspace_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/desktop_host/store/project_root.hpp"
#include "zuvo/runtime/unique_fd.hpp"

namespace zuvo::desktop_host::workspace {

namespace {

// One message is returned for every failure to open, stat or read a directory during the walk, so
// these failures look the same to the caller.
constexpr std::string_view kUnsafeChange =
    "项目目录已移动、不可读取或包含不安全的目录变化，请重新打开项目。";

// Deleter that makes a DirHandle call closedir, which also closes the descriptor that fdopendir
// took over.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// State of one walk: the shared entry counter, the files found so far and the
// relative path of the directory being read ("" for the root, else "a/b/").
struct Walk {
  // Counts every name except "." and ".." across all directories, including directories and links,
  // and is compared with kMaxWalkEntries.
  std::size_t entries = 0;
  std::vector<std::string> files;
  // enumerate_directory appends "name/" before it recurses and truncates back afterwards, so this
  // always names the directory currently being read.
  std::string prefix;
};

// Opens `name` below the directory `parent` as a directory, refusing a link.
core::Result<DirHandle, HostError> open_directory(int parent, const char* name) {
  // O_NOFOLLOW applies only to the final component, so for a child the open fails if that entry is
  // a link. For the root, parent is AT_FDCWD and name is the whole path, so only its last
  // component is checked this way.
  runtime::UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return core::err(HostError::invalid_request(kUnsafeChange));
  struct stat info {};
  // Checks again that the opened object is a directory; a failing fstat is reported as the same
  // unsafe change.
  if (::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return core::err(HostError::invalid_request(kUnsafeChange));
  }
  // On success the DIR owns the descriptor. On failure fd still owns it and closes it on return.
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return core::err(HostError::invalid_request(kUnsafeChange));
  (void)fd.release();  // now owned by `dir`
  return DirHandle(dir);
}

// Appends prefix + name only if it is valid UTF-8 and 1 to kMaxRelativePathBytes bytes long; for
// example, prefix "src/" and name "main.cpp" give "src/main.cpp", 12 bytes, including the slash.
core::Result<void, HostError> add_file(Walk& walk, std::string_view name) {
  std::string path = walk.prefix;
  path.append(name);
  // Names from the listing never hold "/" and are never "." or "..", so every
  // component is a plain name; "/" is ASCII, so the whole is UTF-8 exactly
  // when every component is.
  if (!core::is_valid_utf8(path)) {
    return core::err(HostError::invalid_request("项目包含无法安全展示的文件名。"));
  }
  if (path.empty() || path.size() > kMaxRelativePathBytes) {
    return core::err(HostError::invalid_request("项目文件相对路径超出安全长度。"));
  }
  walk.files.push_back(std::move(path));
  return {};
}

// Reads one directory, adding regular files and descending into subdirectories. The root has depth
// 0 and each child has depth + 1. Any error at any level aborts the whole listing; nothing is
// skipped.
core::Result<void, HostError> enumerate_directory(int parent, const char* name, std::size_t depth,
                                                  Walk& walk) {
  // The depth is checked before opening, so a directory one level too deep fails even if it is
  // empty.
  if (depth > kMaxDirectoryDepth) {
    return core::err(
        HostError::invalid_request("项目目录层级超出安全上限，请缩小项目范围后重试。"));
  }
  ZUVO_TRY(const DirHandle dir, open_directory(parent, name));
  // dir_fd stays valid while dir lives and is the base for both fstatat and the recursive open of
  // each child.
  const int dir_fd = ::dirfd(dir.get());
  for (;;) {
    // readdir returns null both at the end and on error, and only errno tells them apart, so errno
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return core::err(HostError::invalid_request(kUnsafeChange));
      return {};
    }
    const char* entry_name = entry->d_name;
    if (std::strcmp(entry_name, ".") == 0 || std::strcmp(entry_name, "..") == 0) continue;
    // Saturating increment: the counter stops at the maximum instead of wrapping to zero.
    if (walk.entries < std::numeric_limits<std::size_t>::max()) ++walk.entries;
    // The limit is shared by the whole tree, so the walk fails at entry kMaxWalkEntries + 1
    // wherever in the tree that entry lies.
    if (walk.entries > kMaxWalkEntries) {
      return core::err(
          HostError::invalid_request("项目资源数量超出安全上限，请缩小项目范围后重试。"));
    }
    unsigned char type = entry->d_type;
    // When the listing gives no type, fstatat with AT_SYMLINK_NOFOLLOW reads it without following
    // a link. Anything not a regular file, directory or link stays DT_UNKNOWN and is skipped.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(dir_fd, entry_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return core::err(HostError::invalid_request(kUnsafeChange));
      }
      type = S_ISREG(info.st_mode)   ? DT_REG
             : S_ISDIR(info.st_mode) ? DT_DIR
             : S_ISLNK(info.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      ZUVO_TRY_VOID(add_file(walk, entry_name));
    } else if (type == DT_DIR) {
      // The prefix goes back to its saved length whatever the child returns, so sibling entries
      // see their own prefix.
      const std::size_t prefix_size = walk.prefix.size();
      walk.prefix.append(entry_name).push_back('/');
      // The child is opened by name relative to dir_fd, so an entry replaced by a link between
      // readdir and openat is refused by O_NOFOLLOW.
      auto below = enumerate_directory(dir_fd, entry_name, depth + 1, walk);
      walk.prefix.resize(prefix_size);
      if (!below) return below;
    }
    // Links (whatever they point to), pipes, sockets and devices are skipped.
  }
}

}  // namespace

// Accepts only the members projectId, cursor and limit. projectId is required and cursor may be
// absent or null. limit, when present, must fit 32 bits; when absent, request.limit keeps the
// value WorkspaceFilesRequest gives it.
core::Result<WorkspaceFilesRequest, core::RecordError> read_workspace_files_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const core::RecordReader reader, core::RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"projectId", "cursor", "limit"}));
  WorkspaceFilesRequest request;
  ZUVO_TRY(request.project_id, reader.text("projectId"));
  ZUVO_TRY(request.cursor, reader.nullable_text("cursor"));
  ZUVO_TRY(const std::optional<std::uint64_t> limit, reader.optional_unsigned_integer("limit"));
  if (limit) {
    // For example, 4294967296 is one more than the uint32 maximum and is reported as WrongType.
    if (*limit > std::numeric_limits<std::uint32_t>::max()) {
      return core::err(core::RecordError{core::RecordErrorKind::WrongType,
                                         "member `limit` must be an unsigned 32-bit integer"});
    }
    request.limit = static_cast<std::uint32_t>(*limit);
  }
  return request;
}

// Writes {"items":[{"relativePath":…},…],"totalCount":n,"nextCursor":…} with members in that
// order, and nextCursor is null on the last page. Items are written into their own buffer and
// spliced in raw. The first writer failure is returned.
core::Result<std::string, core::JsonWriteError> write_json(const WorkspaceFilesPageDto& page) {
  std::string items = "[";
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    if (i > 0) items.push_back(',');
    core::OrderedObjectWriter item(items);
    item.string("relativePath", page.items[i].relative_path);
    ZUVO_TRY_VOID(item.finish());
  }
  items.push_back(']');
  std::string out;
  core::OrderedObjectWriter writer(out);
  writer.raw("items", items).unsigned_integer("totalCount", page.total_count);
  if (page.next_cursor) {
    writer.string("nextCursor", *page.next_cursor);
  } else {
    writer.null("nextCursor");
  }
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

// Accepts a non-empty cursor of at most kMaxCursorBytes that does not start with "/", has no ".."
// component, does not begin with "." and holds at least one real name. For example, "a/./b" and
// "a//" pass, while "./a", "a/../b", "/a" and "." fail.
bool is_valid_cursor(std::string_view cursor) {
  if (cursor.empty() || cursor.size() > kMaxCursorBytes || cursor.front() == '/') return false;
  bool first = true;
  std::size_t start = 0;
  // Using <= visits the empty component after a trailing slash. For "a/", start goes 0, then 2,
  // then 3, which ends the loop.
  while (start <= cursor.size()) {
    std::size_t end = cursor.find('/', start);
    if (end == std::string_view::npos) end = cursor.size();
    const std::string_view component = cursor.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;  // repeated or trailing "/"
    if (component == "..") return false;
    if (component == ".") {
      if (first) return false;
      continue;  // absorbed after the first name
    }
    first = false;
  }
  // True only once a component that is neither empty nor "." has been seen.
  return !first;
}

core::Result<std::vector<std::string>, HostError> list_workspace_files(
    const std::filesystem::path& root) {
  Walk walk;
  // The walk starts at the root path itself, resolved against the current directory, at depth 0.
  ZUVO_TRY_VOID(enumerate_directory(AT_FDCWD, root.c_str(), 0, walk));
  // std::string compares as unsigned bytes: "B.txt" < "a.txt", "a.b" < "a/b".
  std::sort(walk.files.begin(), walk.files.end());
  return std::move(walk.files);
}

core::Result<WorkspaceFilesPageDto, HostError> workspace_files(
    store::DesktopStore& store, const WorkspaceFilesRequest& request) {
  // Both bounds are checked before the store or the disk is touched; a limit of 0 is refused.
  if (request.limit < 1 || request.limit > kMaxFilePageLimit) {
    return core::err(HostError::invalid_request("文件分页大小必须在 1 到 100 之间。"));
  }
  if (request.cursor && !is_valid_cursor(*request.cursor)) {
    return core::err(HostError::invalid_request("文件分页游标无效。"));
  }
  ZUVO_TRY(const std::filesystem::path root,
           store::canonical_project_root(store, request.project_id));
  ZUVO_TRY(std::vector<std::string> files, list_workspace_files(root));
  // The count must fit the uint32 total_count field.
  if (files.size() > std::numeric_limits<std::uint32_t>::max()) {
    return core::err(
        HostError::invalid_request("项目文件数量超出安全上限，请缩小项目范围后重试。"));
  }
  std::size_t start = 0;
  if (request.cursor) {
    // upper_bound finds the first path strictly greater than the cursor, in the same byte order as
    // the sort. With files [a, b, c], cursor "b" gives start 2, and cursor "bb", which names no
    // file, also gives 2.
    start = static_cast<std::size_t>(std::upper_bound(files.begin(), files.end(), *request.cursor) -
                                     files.begin());
  }
  // For example, 5 files, start 2 and limit 2 give end 4 and items at indexes 2 and 3. A start at
  // the end gives an empty page.
  const std::size_t end = std::min(files.size(), start + request.limit);
  WorkspaceFilesPageDto page;
  // total_count is the size of the whole listing, not of this page.
  page.total_count = static_cast<std::uint32_t>(files.size());
  page.items.reserve(end - start);
  // Paths are moved out of files. Only files.size() is read afterwards, and moving elements does
  // not change it.
  for (std::size_t i = start; i < end; ++i) page.items.push_back({std::move(files[i])});
  // Set only while files remain after this page. In the example above, the page ending at 4 of 5
  // gets "nextCursor", and the page ending at 5 gets null.
  if (end < files.size()) page.next_cursor = page.items.back().relative_path;
  return page;
}

}  // namespace zuvo::desktop_host::workspace
