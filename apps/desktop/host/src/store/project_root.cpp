/*
 * Looks up a project's stored canonical path and confirms that it still resolves to the same
 * directory on disk. The row is read under the store lock, and the lock is released before any
 * filesystem check. A missing row, an unreadable path or any mismatch gives an InternalError with
 * the flag false.
 */
#include "zuvo/desktop_host/store/project_root.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

#include "zuvo/core/try.hpp"
#include "zuvo/desktop_host/store/canonical_path.hpp"
#include "zuvo/desktop_host/store/store_error.hpp"
#include "zuvo/local_store/projects.hpp"

namespace zuvo::desktop_host::store {

namespace {

HostError refused(std::string_view message) {
  return HostError::make(HostErrorCode::InternalError, message, false);
}

// The stored path, read under the lock; nothing else of the row is kept.
core::Result<std::string, HostError> stored_path(DesktopStore& store, std::string_view project_id) {
  ZUVO_TRY(DesktopStore::Guard guard, store.lock());
  local_store::projects::ProjectsRepository projects(guard->connection());
  auto found = projects.get(project_id);
  if (!found) return core::err(map_store_error(found.error()));
  if (!found->has_value()) return core::err(refused("找不到指定项目，请重新打开项目。"));
  // Only the path leaves this function, and the guard is released as it returns.
  return std::move(found->value().canonical_path);
}

}  // namespace

core::Result<std::filesystem::path, HostError> canonical_project_root(DesktopStore& store,
                                                                      std::string_view project_id) {
  // An empty id is refused before the store is locked.
  if (project_id.empty()) return core::err(refused("项目标识不能为空。"));
  ZUVO_TRY(const std::string stored, stored_path(store, project_id));

  auto canonical = canonicalize(stored);
  if (!canonical) return core::err(refused("项目目录已移动或无法读取，请重新打开项目。"));
  // Component by component, so "/a/b/" and "/a/b" count as the same place.
  const std::filesystem::path expected(stored);
  struct stat info {};
  // A stored path that now resolves elsewhere, through a link or a ".." part, is refused, as is
  // anything that is not a directory.
  if (!std::equal(canonical->begin(), canonical->end(), expected.begin(), expected.end()) ||
      ::stat(canonical->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return core::err(refused("项目目录位置已变化，请重新打开项目。"));
  }
  return std::move(canonical).value();
}

}  // namespace zuvo::desktop_host::store
