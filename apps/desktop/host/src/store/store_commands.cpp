/*
 * Carries out the host's store commands: listing and opening projects, recording a project's trust
 * decision, paging sessions and reading a diagnostic summary. Each command takes the store's lock
 * through DesktopStore::lock, works through a repository on the guarded connection, and turns any
 * store failure into the one host error of map_store_error. Projects are looked up by their
 * canonical path, so a directory already opened is updated rather than created again. Times come
 * from the given WallClock as Unix milliseconds.
 */
#include "zuvo/desktop_host/store/store_commands.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/core/uuid.hpp"
#include "zuvo/desktop_host/store/canonical_path.hpp"
#include "zuvo/desktop_host/store/host_clock.hpp"
#include "zuvo/desktop_host/store/store_error.hpp"
#include "zuvo/local_store/projects.hpp"
#include "zuvo/local_store/sessions.hpp"
#include "zuvo/local_store/trust.hpp"

namespace zuvo::desktop_host::store {

namespace {

using local_store::projects::Project;
using local_store::projects::ProjectsRepository;

// Every refusal in this file is an InternalError whose last argument is false, unlike store
// failures from map_store_error, which pass true.
HostError refused(std::string_view message) {
  return HostError::make(HostErrorCode::InternalError, message, false);
}

// "sha256:" and the 64 lower-case hexadecimal digits of the text's bytes.
std::string path_digest(std::string_view path) {
  // sodium_init may be called before every digest, since once the library is set up later calls
  // return at once.
  [[maybe_unused]] const int initialised = sodium_init();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(path.data()), path.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  // Each digest byte becomes two hex digits, high nibble first: byte 0x3a gives "3a", so the
  // 32-byte digest yields 64 digits after the prefix.
  for (unsigned char byte : digest) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

std::string display_name_of(const std::filesystem::path& canonical) {
  std::string name = canonical.filename().string();
  // The filename of a canonical path is empty for a root such as "/", which then gets a fixed
  // fallback name.
  return name.empty() ? std::string("未命名项目") : name;
}

}  // namespace

// Returns every listed project as a DTO in the repository's order; the lock is held until the
// guard leaves scope at return.
core::Result<std::vector<ProjectDto>, HostError> project_list(DesktopStore& store) {
  ZUVO_TRY(DesktopStore::Guard guard, store.lock());
  auto projects = ProjectsRepository(guard->connection()).list();
  if (!projects) return core::err(map_store_error(projects.error()));
  std::vector<ProjectDto> out;
  out.reserve(projects->size());
  for (const Project& project : *projects) out.push_back(ProjectDto::from(project));
  return out;
}

core::Result<ProjectDto, HostError> project_open(DesktopStore& store,
                                                 const ProjectOpenRequest& request,
                                                 const local_store::WallClock& clock) {
  // Path checks run before the lock is taken, so a missing, non-directory or non-UTF-8 path is
  // refused without touching the store.
  auto canonical = canonicalize(request.path);
  if (!canonical) return core::err(refused("项目目录不存在或无法读取。"));
  struct stat info {};
  // A path that canonicalizes but names a regular file or other non-directory is refused here.
  if (::stat(canonical->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return core::err(refused("只能打开已存在的项目目录。"));
  }
  const std::string& path = canonical->native();
  // Checked on the native bytes because this exact text is stored and later written out as a JSON
  // string.
  if (!core::is_valid_utf8(path)) return core::err(refused("项目路径不是有效 UTF-8。"));
  // The time is read once, so a new project's last_opened_at, created_at and updated_at are all
  // equal.
  ZUVO_TRY(const std::int64_t now, store::unix_millis(clock));

  ZUVO_TRY(DesktopStore::Guard guard, store.lock());
  ProjectsRepository projects(guard->connection());
  // A failed result is a store error; a successful but empty one means no project has this path
  // yet.
  auto found = projects.get_by_canonical_path(path);
  if (!found) return core::err(map_store_error(found.error()));
  Project project;
  if (found->has_value()) {
    project = std::move(found->value());
    // A reopened project keeps its id, display name and created_at; only the two times move.
    project.last_opened_at = now;
    project.updated_at = now;
    if (auto updated = projects.update(project); !updated) {
      return core::err(map_store_error(updated.error()));
    }
  } else {
    // A fresh UUIDv7 behind a fixed prefix, so ids of new projects never clash with existing ones.
    project.id = "project_" + core::new_uuid_v7();
    project.canonical_path = path;
    project.display_name = display_name_of(*canonical);
    project.last_opened_at = now;
    project.created_at = now;
    project.updated_at = now;
    if (auto created = projects.create(project); !created) {
      return core::err(map_store_error(created.error()));
    }
  }
  return ProjectDto::from(project);
}

core::Result<ProjectDto, HostError> project_set_trust(DesktopStore& store,
                                                      const ProjectTrustRequest& request,
                                                      const local_store::WallClock& clock) {
  ZUVO_TRY(DesktopStore::Guard guard, store.lock());
  auto found = ProjectsRepository(guard->connection()).get(request.project_id);
  if (!found) return core::err(map_store_error(found.error()));
  // An unknown id is answered as a refusal, not as a store failure.
  if (!found->has_value()) return core::err(refused("找不到要设置信任的项目。"));
  const Project& project = found->value();
  ZUVO_TRY(const std::int64_t decided_at, store::unix_millis(clock));
  // The digest of the stored canonical path is saved with the decision, tying the decision to the
  // path the project had when it was made.
  local_store::trust::ProjectTrustDecision decision{
      project.id, request.decision, path_digest(project.canonical_path), decided_at};
  if (auto set = local_store::trust::ProjectTrustRepository(guard->connection()).set(decision);
      !set) {
    return core::err(map_store_error(set.error()));
  }
  // Returns the project as read; the trust decision is not part of ProjectDto.
  return ProjectDto::from(project);
}

core::Result<SessionPageDto, HostError> session_list(DesktopStore& store,
                                                     const SessionListRequest& request) {
  using local_store::sessions::SessionArchiveFilter;
  // The request cursor is converted to the store's type before locking, so the lock covers only
  // the query.
  std::optional<local_store::sessions::SessionCursor> cursor;
  if (request.cursor) {
    cursor = local_store::sessions::SessionCursor{request.cursor->last_seen_at,
                                                  request.cursor->session_id};
  }
  ZUVO_TRY(DesktopStore::Guard guard, store.lock());
  auto page = local_store::sessions::SessionsRepository(guard->connection())
                  .list_page(request.project_id,
                             request.include_archived ? SessionArchiveFilter::All
                                                      : SessionArchiveFilter::ActiveOnly,
                             cursor, request.limit);
  if (!page) return core::err(map_store_error(page.error()));
  SessionPageDto out;
  out.items.reserve(page->items.size());
  for (const auto& session : page->items) out.items.push_back(SessionSummaryDto::from(session));
  // The returned cursor has the same two fields as the request's cursor, so it can be sent back
  // unchanged to fetch the following page.
  if (page->next_cursor) {
    out.next_cursor =
        SessionCursorDto{page->next_cursor->last_seen_at, page->next_cursor->session_id};
  }
  return out;
}

core::Result<DiagnosticSummaryDto, HostError> diagnostics(DesktopStore& store) {
  ZUVO_TRY(DesktopStore::Guard guard, store.lock());
  // The summary is computed by the store itself, under the same lock as the other commands.
  auto summary = guard->diagnostic_summary();
  if (!summary) return core::err(map_store_error(summary.error()));
  return DiagnosticSummaryDto::from(*summary);
}

}  // namespace zuvo::desktop_host::store
