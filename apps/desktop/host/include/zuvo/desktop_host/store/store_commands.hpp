#pragma once
// The bodies of the five store commands. Each runs on the main thread and
// holds the store lock for its whole database work, and for nothing else: path
// checks and the clock come before the lock. A failed command writes nothing.

#include <vector>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"
#include "zuvo/desktop_host/store/store_records.hpp"
#include "zuvo/local_store/clock.hpp"

namespace zuvo::desktop_host::store {

// Every project, most recently updated first.
core::Result<std::vector<ProjectDto>, HostError> project_list(DesktopStore& store);

// Finds the project of the canonical directory and advances its last opening,
// or creates it with the id "project_" + a version-7 UUID and the directory's
// name ("未命名项目" for the root). One project per canonical directory.
core::Result<ProjectDto, HostError> project_open(
    DesktopStore& store, const ProjectOpenRequest& request,
    const local_store::WallClock& clock = local_store::system_wall_time);

// Records the decision with the SHA-256 digest of the stored path; the project
// row is not changed and the reply is the project as read.
core::Result<ProjectDto, HostError> project_set_trust(
    DesktopStore& store, const ProjectTrustRequest& request,
    const local_store::WallClock& clock = local_store::system_wall_time);

core::Result<SessionPageDto, HostError> session_list(DesktopStore& store,
                                                     const SessionListRequest& request);

// The store's diagnostic summary; also read by the support bundle.
core::Result<DiagnosticSummaryDto, HostError> diagnostics(DesktopStore& store);

}  // namespace zuvo::desktop_host::store
