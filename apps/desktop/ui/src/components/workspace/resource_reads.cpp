/*
 * Runs the reads behind the Files and Git tabs. Without a project, each read only says so.
 * Otherwise it marks the panel as loading, invokes the host command and fills the panel from the
 * reply or from its error text. The reply callback captures the panel signal by value and is tied
 * to page_alive.
 */
#include "components/workspace/resource_reads.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/invoke.hpp"

namespace zuvo::desktop_ui::workspace {

using nlohmann::json;

namespace {

// Sent as the request's limit; the count the panel shows comes from the reply, not from this
// value.
constexpr unsigned k_files_limit = 100;

}  // namespace

void read_files(host::HostPort& port, reactive::AliveToken page_alive,
                const std::optional<std::string>& project_id,
                reactive::Signal<ResourcePanel> panel) {
  if (!project_id) {
    panel.update(show_no_project);
    return;
  }
  panel.update(show_files_loading);
  host::invoke_command<host::WorkspaceFilesPageDto>(
      port, page_alive, "workspace_files",
      json{{"limit", k_files_limit}, {"projectId", *project_id}},
      [panel](host::Reply<host::WorkspaceFilesPageDto> reply) {
        if (!reply) {
          // On failure the list keeps what an earlier read put there, so a failed Git read after a
          // files read still shows file paths under the error text.
          panel.update([&](ResourcePanel& p) { show_read_failure(p, std::move(reply).error()); });
          return;
        }
        std::vector<std::string> paths;
        for (auto& file : reply.value().items) paths.push_back(std::move(file.relative_path));
        panel.update([&](ResourcePanel& p) { show_files(p, std::move(paths)); });
      });
}

void read_git_status(host::HostPort& port, reactive::AliveToken page_alive,
                     const std::optional<std::string>& project_id,
                     reactive::Signal<ResourcePanel> panel) {
  if (!project_id) {
    panel.update(show_no_project);
    return;
  }
  panel.update(show_git_loading);
  host::invoke_command<host::GitStatusDto>(
      port, page_alive, "git_status", json{{"projectId", *project_id}},
      [panel](host::Reply<host::GitStatusDto> reply) {
        if (!reply) {
          panel.update([&](ResourcePanel& p) { show_read_failure(p, std::move(reply).error()); });
          return;
        }
        host::GitStatusDto status = std::move(reply).value();
        panel.update(
            [&](ResourcePanel& p) { show_git(p, status.clean, std::move(status.records)); });
      });
}

}  // namespace zuvo::desktop_ui::workspace
