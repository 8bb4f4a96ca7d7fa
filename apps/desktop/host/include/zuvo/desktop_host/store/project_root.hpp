#pragma once
// From a project id to the project's directory, checked against what was stored.

#include <filesystem>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"

namespace zuvo::desktop_host::store {

// The stored canonical path of the project, read under the store lock and
// checked after its release: it must still canonicalise to itself (no link on
// the way now points elsewhere, the directory was not replaced by a link) and
// be a directory. Failures, all with code INTERNAL_ERROR:
// - empty id, before the lock is taken: "项目标识不能为空。"
// - no such project: "找不到指定项目，请重新打开项目。"
// - cannot be canonicalised: "项目目录已移动或无法读取，请重新打开项目。"
// - resolves elsewhere or is no directory: "项目目录位置已变化，请重新打开项目。"
// - the lock's and the store's own errors.
core::Result<std::filesystem::path, HostError> canonical_project_root(DesktopStore& store,
                                                                      std::string_view project_id);

}  // namespace zuvo::desktop_host::store
