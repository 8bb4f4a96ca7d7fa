#include "zuvo/desktop_host/workspace/git_status.hpp"

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/desktop_host/store/project_root.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/path_lookup.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/runtime/timer.hpp"

namespace zuvo::desktop_host::workspace {

namespace {

namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;
using Deadline = std::optional<runtime::TimePoint>;

HostError refused(std::string_view message) { return HostError::invalid_request(message); }

HostError not_startable() { return refused("无法启动系统 Git，请确认 Git 已安装后重试。"); }

HostError not_a_repository() {
  return refused("该项目不是可读取的 Git 仓库，请先初始化仓库后重试。");
}

HostError timed_out() {
  return HostError::make(HostErrorCode::InternalError, "Git 状态检查超时，请稍后重试。", true);
}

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

Environment git_environment(const GitExecutable& executable) {
  Environment env = {
      {"GIT_OPTIONAL_LOCKS", "0"},
      // Configuration given this way outranks the repository's own, so a
      // repository cannot name a command for status to run as its monitor.
      {"GIT_CONFIG_COUNT", "1"},
      {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
      {"GIT_CONFIG_VALUE_0", "false"},
      // With literal pathspecs ":/" would name a file, and the submodules of a
      // repository opened at a subfolder would go unseen.
      {"GIT_LITERAL_PATHSPECS", "0"},
      // No transport at all: a partial clone fetches an object it lacks from
      // its promisor remote through what the repository names (an upload-pack,
      // an ssh command, an ext:: helper). This list outranks the repository's
      // own protocol.*.allow. No transport is called "/", and a remote helper
      // of that name would be "git-remote-/", which no file can be. "none" or
      // "" would not do: a remote's URL or vcs can name either as its helper,
      // and the repository's own alias "remote-none" or "remote-" then runs.
      {"GIT_ALLOW_PROTOCOL", "/"},
      // Gits that know it (from 2.45.1, and security updates of older lines
      // such as Debian's 2.39.5) then do not even try; older ones ignore it
      // and meet the list above.
      {"GIT_NO_LAZY_FETCH", "1"},
  };
  env.insert(env.end(), executable.environment.begin(), executable.environment.end());
  return env;
}

runtime::Branch<runtime::DeadlineSource> deadline_branch(Deadline deadline) {
  return runtime::branch(deadline.has_value(),
                         runtime::deadline_source(deadline.value_or(runtime::TimePoint::max())));
}

// Which of the NUL-ended records of a git listing to keep.
using KeepRecord = bool (*)(std::string_view record);

bool any_record(std::string_view) { return true; }
bool is_gitlink(std::string_view record) { return record.starts_with("160000 "); }

using Records = core::Result<std::vector<std::string>, std::error_code>;

// Reads NUL-ended records to the end of the stream and keeps those `keep`
// accepts. More than kGitStreamLimit bytes kept, or one record longer than
// that, fails like a read error, so memory stays bounded whatever the
// repository holds; so does output that does not end with a NUL byte. With no
// `keep`, the whole output is the one record, whatever bytes it holds.
boost::asio::awaitable<Records> read_records(runtime::PipeReader reader, KeepRecord keep) {
  std::vector<std::string> kept;
  std::size_t kept_bytes = 0;
  std::string pending;
  for (;;) {
    ZUVO_CO_TRY(const std::string chunk, co_await reader.read_chunk(8'192));
    if (chunk.empty()) break;
    pending += chunk;
    if (keep == nullptr) {
      if (pending.size() > kGitStreamLimit) {
        co_return core::err(std::make_error_code(std::errc::file_too_large));
      }
      continue;
    }
    std::size_t start = 0;
    for (std::size_t end = pending.find('\0'); end != std::string::npos;
         start = end + 1, end = pending.find('\0', start)) {
      const std::string_view record(pending.data() + start, end - start);
      if (!keep(record)) continue;
      kept_bytes += record.size();
      if (kept_bytes > kGitStreamLimit) {
        co_return core::err(std::make_error_code(std::errc::file_too_large));
      }
      kept.emplace_back(record);
    }
    pending.erase(0, start);
    if (pending.size() > kGitStreamLimit) {
      co_return core::err(std::make_error_code(std::errc::file_too_large));
    }
  }
  if (keep == nullptr) {
    kept.push_back(std::move(pending));
  } else if (!pending.empty()) {
    co_return core::err(std::make_error_code(std::errc::illegal_byte_sequence));
  }
  co_return kept;
}

struct GitRecords {
  runtime::ExitStatus status;
  std::vector<std::string> kept;
};

// Kills the child's group, waits until it is reaped and stops the reader.
boost::asio::awaitable<void> stop(runtime::Child child, runtime::Task<Records> reader) {
  (void)child.kill();
  (void)co_await child.wait();
  reader.cancel();
  (void)co_await reader.join();
}

// Runs one git command of the reads before status and keeps the records of
// its standard output that `keep` accepts; standard error is not read.
boost::asio::awaitable<core::Result<GitRecords, HostError>> read_git(
    fs::path program, std::vector<std::string> args, fs::path directory, Environment env,
    Deadline deadline, KeepRecord keep) {
  runtime::ChildOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.working_directory = std::move(directory);
  options.env = std::move(env);
  options.stdin_mode = runtime::Stdio::Null;
  options.stdout_mode = runtime::Stdio::Piped;
  options.stderr_mode = runtime::Stdio::Null;
  auto child = runtime::spawn_child(std::move(options));
  if (!child) co_return core::err(not_startable());
  auto pipe = child->take_stdout();
  if (!pipe) co_return core::err(git_pipe_error());
  auto reader = runtime::spawn(read_records(std::move(*pipe), keep));

  // The stream first and the exit after it: until git has been reaped, a
  // kill at the deadline still reaches every process of its group that holds
  // the pipe.
  auto read = co_await runtime::select(runtime::branch(reader), deadline_branch(deadline));
  if (read.index() == 1) {
    co_await stop(std::move(*child), reader);
    co_return core::err(timed_out());
  }
  auto records = std::move(std::get<0>(read));
  if (!records.ok() || !records->ok()) {
    co_await stop(std::move(*child), reader);
    co_return core::err(git_pipe_error());
  }
  auto ended =
      co_await runtime::select(runtime::branch(child->exit_source()), deadline_branch(deadline));
  // When both were ready, the exit came first.
  std::optional<runtime::ExitResult> exit =
      ended.index() == 0 ? std::move(std::get<0>(ended)) : child->try_wait();
  if (!exit) {
    co_await stop(std::move(*child), reader);
    co_return core::err(timed_out());
  }
  if (!exit->ok()) co_return core::err(git_pipe_error());
  co_return GitRecords{exit->value(), std::move(*records).value()};
}

// The driver of a "filter.NAME.VARIABLE" key; the name may hold dots. None for
// a key without a name, which defines no driver.
std::optional<std::string_view> driver_name(std::string_view key) {
  constexpr std::string_view kSection = "filter.";
  if (!key.starts_with(kSection)) return std::nullopt;
  key.remove_prefix(kSection.size());
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return key.substr(0, dot);
}

// The drivers that one configuration file of the repository at `directory`
// defines ("--local" or "--worktree"), includes followed.
boost::asio::awaitable<core::Result<std::vector<std::string>, HostError>> configured_drivers(
    fs::path program, fs::path directory, Environment env, Deadline deadline, std::string scope) {
  std::vector<std::string> args = {"config",      std::move(scope), "-z",        "--includes",
                                   "--name-only", "--get-regexp",   "^filter\\."};
  ZUVO_CO_TRY(const GitRecords read,
              co_await read_git(std::move(program), std::move(args), std::move(directory),
                                std::move(env), deadline, &any_record));
  // 1: no name matched.
  if (!read.status.success() && read.status.code != 1) co_return core::err(git_pipe_error());
  std::vector<std::string> drivers;
  for (const std::string& key : read.kept) {
    const auto name = driver_name(key);
    if (!name) continue;
    // "-c" ends the name at its first "=": such a driver cannot be emptied.
    if (name->find('=') != std::string_view::npos) co_return core::err(git_pipe_error());
    drivers.emplace_back(*name);
  }
  co_return drivers;
}

// The top of the work tree of the repository that git finds from `directory`,
// as git reports it: core.worktree can put it anywhere, and the paths of the
// repository's gitlinks, where status enters its submodules, start there.
boost::asio::awaitable<core::Result<fs::path, HostError>> work_tree_top(fs::path program,
                                                                        fs::path directory,
                                                                        Environment env,
                                                                        Deadline deadline) {
  std::vector<std::string> args = {"rev-parse", "--show-toplevel"};
  ZUVO_CO_TRY(const GitRecords read,
              co_await read_git(std::move(program), std::move(args), std::move(directory),
                                std::move(env), deadline, nullptr));
  // Status needs the same work tree, so it would fail too (a bare repository
  // has none).
  if (!read.status.success()) co_return core::err(not_a_repository());
  // The path as is, up to the one line end git puts after it.
  std::string_view top = read.kept.front();
  if (!top.ends_with('\n')) co_return core::err(git_pipe_error());
  top.remove_suffix(1);
  fs::path path(top);
  if (!path.is_absolute()) co_return core::err(git_pipe_error());
  co_return path;
}

// Whether the repository at `directory` keeps configuration per worktree; git
// refuses "--worktree" reads in linked worktrees when it does not.
boost::asio::awaitable<core::Result<bool, HostError>> worktree_configuration(fs::path program,
                                                                             fs::path directory,
                                                                             Environment env,
                                                                             Deadline deadline) {
  std::vector<std::string> args = {"config",      "--local", "-z",
                                   "--type=bool", "--get",   "extensions.worktreeConfig"};
  ZUVO_CO_TRY(const GitRecords read,
              co_await read_git(std::move(program), std::move(args), std::move(directory),
                                std::move(env), deadline, &any_record));
  if (read.status.code == 1 && read.kept.empty()) co_return false;
  if (!read.status.success() || read.kept.size() != 1) co_return core::err(git_pipe_error());
  co_return read.kept[0] == "true";
}

// The names of the filter drivers that the configuration of the repository at
// `root`, and of every populated submodule that status would enter, defines.
// Submodules are looked for where status looks, at every depth: below the top
// of the work tree of the repository that holds them. Nothing that the
// repository names is run: git only reads its index and configuration files
// here.
boost::asio::awaitable<core::Result<std::set<std::string>, HostError>> repository_drivers(
    fs::path program, fs::path root, Environment env, Deadline deadline) {
  std::set<std::string> drivers;
  std::set<fs::path> seen = {root};
  std::vector<fs::path> pending = {root};
  while (!pending.empty()) {
    const fs::path directory = std::move(pending.back());
    pending.pop_back();
    // ":/" lists the whole repository, as status reports it, from a subfolder
    // too, and the paths are the repository's own, from its work tree's top.
    std::vector<std::string> list_args = {"ls-files", "-z", "--stage", "--full-name", "--", ":/"};
    ZUVO_CO_TRY(const GitRecords listed, co_await read_git(program, std::move(list_args), directory,
                                                           env, deadline, &is_gitlink));
    // Status reads the same repository and index, so it would fail too.
    if (!listed.status.success()) co_return core::err(not_a_repository());
    ZUVO_CO_TRY(const fs::path top, co_await work_tree_top(program, directory, env, deadline));

    ZUVO_CO_TRY(const bool per_worktree,
                co_await worktree_configuration(program, directory, env, deadline));
    std::vector<std::string> scopes = {"--local"};
    if (per_worktree) scopes.emplace_back("--worktree");
    for (std::string& scope : scopes) {
      ZUVO_CO_TRY(const std::vector<std::string> found,
                  co_await configured_drivers(program, directory, env, deadline, std::move(scope)));
      drivers.insert(found.begin(), found.end());
    }

    for (const std::string& gitlink : listed.kept) {
      const auto tab = gitlink.find('\t');
      if (tab == std::string::npos) co_return core::err(git_pipe_error());
      const fs::path submodule = top / gitlink.substr(tab + 1);
      std::error_code error;
      // Status enters a submodule only when its folder holds a repository.
      if (!fs::exists(submodule / ".git", error)) continue;
      // Canonical, so a link back into a repository already read ends the walk.
      const fs::path canonical = fs::canonical(submodule, error);
      if (error) continue;
      if (seen.insert(canonical).second) pending.push_back(canonical);
    }
  }
  co_return drivers;
}

// "-c" options that turn every driver of `drivers` into one that runs nothing.
std::vector<std::string> empty_drivers(const std::set<std::string>& drivers) {
  std::vector<std::string> args;
  for (const std::string& name : drivers) {
    for (const char* setting : {".clean=", ".smudge=", ".process=", ".required=false"}) {
      args.emplace_back("-c");
      args.push_back("filter." + name + setting);
    }
  }
  return args;
}

}  // namespace

core::Result<GitStatusRequest, core::RecordError> read_git_status_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const core::RecordReader reader, core::RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"projectId"}));
  ZUVO_TRY(std::string project_id, reader.text("projectId"));
  return GitStatusRequest{std::move(project_id)};
}

core::Result<std::string, core::JsonWriteError> write_json(const GitStatusDto& status) {
  std::string records = "[";
  for (std::size_t i = 0; i < status.records.size(); ++i) {
    if (i > 0) records.push_back(',');
    ZUVO_TRY_VOID(core::append_json_string(status.records[i], records));
  }
  records.push_back(']');
  std::string out;
  core::OrderedObjectWriter writer(out);
  writer.boolean("clean", status.clean())
      .raw("records", records)
      .boolean("truncated", status.truncated);
  ZUVO_TRY_VOID(writer.finish());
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
  if (!output.status.success()) return core::err(not_a_repository());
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
    std::shared_ptr<store::DesktopStore> store, GitStatusRequest request, GitExecutable executable,
    std::chrono::milliseconds time_limit) {
  ZUVO_CO_TRY(fs::path root, store::canonical_project_root(*store, request.project_id));

  auto program = resolve(executable);
  if (!program) co_return core::err(not_startable());
  const Deadline deadline = runtime::deadline_after(time_limit);
  const Environment env = git_environment(executable);
  ZUVO_CO_TRY(const std::set<std::string> drivers,
              co_await repository_drivers(*program, root, env, deadline));

  runtime::ChildOptions options;
  options.program = std::move(*program);
  options.args = empty_drivers(drivers);
  options.args.emplace_back("status");
  options.args.emplace_back("--porcelain=v2");
  options.working_directory = std::move(root);
  options.env = env;
  options.stdin_mode = runtime::Stdio::Null;
  options.stdout_mode = runtime::Stdio::Piped;
  options.stderr_mode = runtime::Stdio::Piped;
  auto child = runtime::spawn_child(std::move(options));
  if (!child) co_return core::err(not_startable());

  runtime::CollectOptions collect;
  collect.stdout_limit = kGitStreamLimit;
  collect.stderr_limit = kGitStreamLimit;
  collect.deadline = deadline;
  auto output = co_await runtime::collect_output(std::move(*child), collect);
  if (!output) {
    if (output.error().kind == runtime::CollectFailure::TimedOut) co_return core::err(timed_out());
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
