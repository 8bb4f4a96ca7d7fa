#pragma once
// git status of a project as the raw "--porcelain=v2" lines, from a git child
// run with bounded output, a time limit and line checks. The lines are passed
// on without being interpreted.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"
#include "zuvo/runtime/child_output.hpp"

namespace zuvo::desktop_host::workspace {

inline constexpr std::size_t kGitStreamLimit = 262'144;  // bytes per output stream
inline constexpr std::size_t kGitLineLimit = 4'096;      // bytes per line, line end excluded
inline constexpr std::size_t kGitRecordLimit = 2'000;    // lines
inline constexpr std::chrono::seconds kGitTimeLimit{5};

struct GitStatusRequest {
  std::string project_id;
};

core::Result<GitStatusRequest, core::RecordError> read_git_status_request(
    const nlohmann::json& value);

struct GitStatusDto {
  std::vector<std::string> records;
  // Always false: output that does not fit is refused, never cut.
  bool truncated = false;

  bool clean() const { return records.empty(); }
};

// "clean", "records", "truncated".
core::Result<std::string, core::JsonWriteError> write_json(const GitStatusDto& status);

// Which git to run: a name looked up on the search path (PATH of the host when
// none is given; empty and relative entries are skipped), or an absolute path.
struct GitExecutable {
  std::string program = "git";
  std::optional<std::string> search_path;
  // Added to the environment of every git child (tests point git at
  // configuration files of their own this way).
  std::vector<std::pair<std::string, std::string>> environment;
};

// The retryable "读取 Git 状态失败，请稍后重试。".
HostError git_pipe_error();

// Size, exit status, UTF-8 and line checks of a finished git status, in that
// order, and its lines as records.
core::Result<GitStatusDto, HostError> git_status_from_output(
    const runtime::CollectedOutput& output);

// Resolves the project (the store lock is held only while its row is read),
// then runs `executable` with "status" "--porcelain=v2" in the project
// directory, standard input on the null device, GIT_OPTIONAL_LOCKS=0 and
// core.fsmonitor switched off through GIT_CONFIG_COUNT, so a repository cannot
// make status run a hook of its own. No git of the call may fetch lazily
// (GIT_NO_LAZY_FETCH) or use any transport (GIT_ALLOW_PROTOCOL), so a partial
// clone cannot fetch an object it lacks through a program that its remote
// names; status then fails as in any repository it cannot read.
//
// Before status, the filter drivers that the repository's own configuration
// defines (repository and worktree files, includes followed, and the same for
// every populated submodule that status enters, at every depth, found below
// the top of each work tree as git reports it) are read without running
// anything, and status gets each as an empty driver ("-c filter.NAME.clean="
// and likewise smudge, process, required=false), so it runs none of them.
// Drivers of the user's global or system configuration keep working. A read
// that fails answers the read error and status does not run; a folder that is
// no repository answers as status would.
//
// `time_limit` covers every git child of the call. Both streams are read while
// git runs; a child still running at the limit has its process group killed
// and reaped. No child outlives the call.
boost::asio::awaitable<core::Result<GitStatusDto, HostError>> git_status_with_executable(
    std::shared_ptr<store::DesktopStore> store, GitStatusRequest request, GitExecutable executable,
    std::chrono::milliseconds time_limit);

// The command body: "git" from PATH with the 5-second limit.
boost::asio::awaitable<core::Result<GitStatusDto, HostError>> git_status(
    std::shared_ptr<store::DesktopStore> store, GitStatusRequest request);

}  // namespace zuvo::desktop_host::workspace
