#pragma once
// The `projects` table: the directories the user has opened.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/local_store/connection.hpp"
#include "zuvo/local_store/error.hpp"
#include "zuvo/local_store/statement.hpp"

namespace zuvo::local_store::projects {

struct Project {
  std::string id;              // "project_" followed by a version-7 UUID
  std::string canonical_path;  // canonical absolute directory path, UTF-8; unique
  std::string display_name;
  std::optional<std::int64_t> last_opened_at;  // milliseconds since the Unix epoch
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  friend bool operator==(const Project&, const Project&) = default;
};

// Maps a row of the six project columns, in table order, to a Project; a
// value of another type than the column's fails the row.
StoreResult<Project> project_from_row(const Statement& row);

// Borrows the open connection; callers serialise access (DesktopStore's lock).
class ProjectsRepository {
 public:
  explicit ProjectsRepository(Connection& connection) : connection_(connection) {}

  StoreResult<std::optional<Project>> get(std::string_view id);
  // Byte-for-byte comparison, so callers pass canonical paths only.
  StoreResult<std::optional<Project>> get_by_canonical_path(std::string_view path);
  // Most recently updated first; equal times in ascending byte order of id.
  StoreResult<std::vector<Project>> list();
  // Fails through the table's constraints on a duplicate id or path.
  StoreResult<void> create(const Project& project);
  // Rewrites everything but `created_at`; `StoreError::NotFound` when no row has the id.
  StoreResult<void> update(const Project& project);

 private:
  StoreResult<std::optional<Project>> get_one(std::string_view sql, std::string_view key);

  Connection& connection_;
};

}  // namespace zuvo::local_store::projects
