#include "zuvo/desktop_host/workspace/git_status.hpp"

#include <utility>

#include "zuvo/core/utf8.hpp"
#include "zuvo/desktop_host/store/project_root.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/path_lookup.hpp"
#include "zuvo/runtime/timer.hpp"

namespace zuvo::desktop_host::workspace {

namespace {

using pi::HostError;
using pi::HostErrorCode;

HostError refused(std::string_view message) { return HostError::invalid_request(message); }

HostError not_startable() { return refused("无法启动系统 Git，请确认 Git 已安装后重试。"); }

std::optional<std::filesystem::path> resolve(const GitExecutable& executable) {
  if (executable.program.find('/') != std::string::npos) {
    std::filesystem::path path(executable.program);
    if (!path.is_absolute()) return std::nullopt;
    return path;
  }
  if (executable.search_path) {
    return runtime::find_in_path(executable.program, std::string_view(*executable.search_path));
  }
  return runtime::find_in_path(executable.program);
}

}  // namespace

core::Result<GitStatusRequest, core::RecordError> read_git_status_request(
    const nlohmann::json& value) {
  auto reader = core::RecordReader::open(value);
  if (!reader) return core::err(std::move(reader).error());
  if (auto known = reader->refuse_unknown({"projectId"}); !known) {
    return core::err(std::move(known).error());
  }
  auto project_id = reader->text("projectId");
  if (!project_id) return core::err(std::move(project_id).error());
  return GitStatusRequest{std::move(*project_id)};
}

core::Result<std::string, core::JsonWriteError> write_json(const GitStatusDto& status) {
  std::string records = "[";
  for (std::size_t i = 0; i < status.records.size(); ++i) {
    if (i > 0) records.push_back(',');
    if (auto done = core::append_json_string(status.records[i], records); !done) {
      return core::err(done.error());
    }
  }
  records.push_back(']');
  std::string out;
  core::OrderedObjectWriter writer(out);
  writer.boolean("clean", status.clean())
      .raw("records", records)
      .boolean("truncated", status.truncated);
  if (auto done = writer.finish(); !done) return core::err(done.error());
  return out;
}

HostError git_pipe_error() {
  return HostError::make(HostErrorCode::InternalError, "读取 Git 状态失败，请稍后重试。", true);
}

core::Result<GitStatusDto, HostError> git_status_from_output(
    const runtime::CollectedOutput& output) {
  // A stream cut off at the drain bound (a grandchild kept it open after git
  // exited) is not the whole answer.
  if (!output.stdout_output.complete || !output.stderr_output.complete) {
    return core::err(git_pipe_error());
  }
  // Decided before the exit status, so an oversized error text ends here too.
  if (output.stdout_output.truncated || output.stderr_output.truncated) {
    return core::err(refused("Git 状态结果超出安全长度，请缩小仓库范围后重试。"));
  }
  // The text of standard error is never shown or kept.
  if (!output.status.success()) {
    return core::err(refused("该项目不是可读取的 Git 仓库，请先初始化仓库后重试。"));
  }
  const std::string_view text = output.stdout_output.bytes;
  if (!core::is_valid_utf8(text)) {
    return core::err(refused("Git 状态输出不是有效文本，无法安全展示。"));
  }
  GitStatusDto status;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (ended && line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    if (line.size() > kGitLineLimit) {
      return core::err(refused("Git 状态单项超出安全长度，无法安全展示。"));
    }
    status.records.emplace_back(line);
    if (status.records.size() > kGitRecordLimit) {
      return core::err(refused("Git 状态项目过多，请缩小仓库范围后重试。"));
    }
  }
  return status;
}

boost::asio::awaitable<core::Result<GitStatusDto, HostError>> git_status_with_executable(
    std::shared_ptr<store::DesktopStore> store, GitStatusRequest request,
    GitExecutable executable, std::chrono::milliseconds time_limit) {
  auto root = store::canonical_project_root(*store, request.project_id);
  if (!root) co_return core::err(std::move(root).error());

  auto program = resolve(executable);
  if (!program) co_return core::err(not_startable());
  runtime::ChildOptions options;
  options.program = std::move(*program);
  options.args = {"status", "--porcelain=v2"};
  options.working_directory = std::move(*root);
  options.env = {
      {"GIT_OPTIONAL_LOCKS", "0"},
      // Configuration given this way outranks the repository's own, so a
      // repository cannot name a command for status to run as its monitor.
      {"GIT_CONFIG_COUNT", "1"},
      {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
      {"GIT_CONFIG_VALUE_0", "false"},
  };
  options.stdin_mode = runtime::Stdio::Null;
  options.stdout_mode = runtime::Stdio::Piped;
  options.stderr_mode = runtime::Stdio::Piped;
  auto child = runtime::spawn_child(std::move(options));
  if (!child) co_return core::err(not_startable());

  runtime::CollectOptions collect;
  collect.stdout_limit = kGitStreamLimit;
  collect.stderr_limit = kGitStreamLimit;
  collect.deadline = runtime::deadline_after(time_limit);
  auto output = co_await runtime::collect_output(std::move(*child), collect);
  if (!output) {
    if (output.error().kind == runtime::CollectFailure::TimedOut) {
      co_return core::err(
          HostError::make(HostErrorCode::InternalError, "Git 状态检查超时，请稍后重试。", true));
    }
    co_return core::err(git_pipe_error());
  }
  co_return git_status_from_output(*output);
}

boost::asio::awaitable<core::Result<GitStatusDto, HostError>> git_status(
    std::shared_ptr<store::DesktopStore> store, GitStatusRequest request) {
  // Named, not temporaries: g++ 12 destroys a temporary argument of a
  // co_awaited call twice.
  GitExecutable executable;
  const std::chrono::milliseconds limit = kGitTimeLimit;
  co_return co_await git_status_with_executable(std::move(store), std::move(request),
                                                std::move(executable), limit);
}

}  // namespace zuvo::desktop_host::workspace
