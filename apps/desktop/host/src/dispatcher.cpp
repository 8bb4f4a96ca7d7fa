/*
 * Builds the host's command table once and routes each page invocation through it. Every row pairs
 * a name with the application state it needs, an optional request reader and a body. Rows marked
 * takes_channel (pi_start and the three package mutations) also receive a channel for later
 * events. The wrappers in the anonymous namespace adapt CommandInput to store, workspace and
 * support functions: synchronous ones dereference the shared state and return at once, while
 * awaitable ones move the state pointer into the coroutine. dispatch looks a name up in the table
 * and reports whether any row took it.
 */
#include "zuvo/desktop_host/dispatcher.hpp"

#include <vector>

#include "zuvo/desktop_host/command.hpp"
#include "zuvo/desktop_host/command_table.hpp"
#include "zuvo/desktop_host/host_snapshot.hpp"
#include "zuvo/desktop_host/package/package_commands.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/desktop_host/pi/commands.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"
#include "zuvo/desktop_host/store/store_commands.hpp"
#include "zuvo/desktop_host/support/support_bundle.hpp"
#include "zuvo/desktop_host/workspace/git_status.hpp"
#include "zuvo/desktop_host/workspace/workspace_files.hpp"

namespace zuvo::desktop_host {

namespace {

using package::PackageHost;
using pi::PiRuntime;
using store::DesktopStore;

// Serves both app_bootstrap and diagnostics_probe, so the two names return the same snapshot. The
// state pointer is moved into host_snapshot, which holds it across its own await.
boost::asio::awaitable<CommandResult<HostSnapshot>> snapshot_command(
    CommandInput<PiRuntime, NoRequest> input) {
  co_return co_await host_snapshot(std::move(input.state));
}

CommandResult<store::DiagnosticSummaryDto> diagnostics_summary_command(
    CommandInput<DesktopStore, NoRequest> input) {
  return store::diagnostics(*input.state);
}

CommandResult<std::vector<store::ProjectDto>> project_list_command(
    CommandInput<DesktopStore, NoRequest> input) {
  return store::project_list(*input.state);
}

CommandResult<store::ProjectDto> project_open_command(
    CommandInput<DesktopStore, store::ProjectOpenRequest> input) {
  return store::project_open(*input.state, input.request);
}

CommandResult<store::ProjectDto> project_set_trust_command(
    CommandInput<DesktopStore, store::ProjectTrustRequest> input) {
  return store::project_set_trust(*input.state, input.request);
}

CommandResult<store::SessionPageDto> session_list_command(
    CommandInput<DesktopStore, store::SessionListRequest> input) {
  return store::session_list(*input.state, input.request);
}

CommandResult<workspace::WorkspaceFilesPageDto> workspace_files_command(
    CommandInput<DesktopStore, workspace::WorkspaceFilesRequest> input) {
  return workspace::workspace_files(*input.state, input.request);
}

// State and request are moved into git_status rather than passed by reference, so the coroutine
// owns both across every suspension.
boost::asio::awaitable<CommandResult<workspace::GitStatusDto>> git_status_command(
    CommandInput<DesktopStore, workspace::GitStatusRequest> input) {
  co_return co_await workspace::git_status(std::move(input.state), std::move(input.request));
}

CommandResult<support::SupportBundleCreateResponse> support_bundle_create_command(
    CommandInput<DesktopStore, support::SupportBundleCreateRequest> input) {
  return support::create_support_bundle(*input.state, input.request);
}

// Twenty rows, matching the reserve. Row order is lookup order: dispatch_in takes the first exact
// name match, so a duplicated name would leave every later row with it unreachable. Rows given no
// read_request take NoRequest. pi_probe is the only row bound to NoState rather than a registered
// state type.
std::vector<Command> build_table() {
  std::vector<Command> table;
  table.reserve(20);
  table.push_back(make_command<PiRuntime>("app_bootstrap", &snapshot_command));
  table.push_back(make_command<PiRuntime>("diagnostics_probe", &snapshot_command));
  table.push_back(make_command<DesktopStore>("diagnostics_summary", &diagnostics_summary_command));
  table.push_back(make_command<DesktopStore>("project_list", &project_list_command));
  table.push_back(make_command<DesktopStore, store::ProjectOpenRequest>(
      "project_open", &project_open_command, {.read_request = &store::read_project_open_request}));
  table.push_back(make_command<DesktopStore, store::ProjectTrustRequest>(
      "project_set_trust", &project_set_trust_command,
      {.read_request = &store::read_project_trust_request}));
  table.push_back(make_command<DesktopStore, store::SessionListRequest>(
      "session_list", &session_list_command, {.read_request = &store::read_session_list_request}));
  table.push_back(make_command<DesktopStore, workspace::WorkspaceFilesRequest>(
      "workspace_files", &workspace_files_command,
      {.read_request = &workspace::read_workspace_files_request}));
  table.push_back(make_command<DesktopStore, workspace::GitStatusRequest>(
      "git_status", &git_status_command, {.read_request = &workspace::read_git_status_request}));
  table.push_back(make_command<DesktopStore, support::SupportBundleCreateRequest>(
      "support_bundle_create", &support_bundle_create_command,
      {.read_request = &support::read_support_bundle_create_request}));
  table.push_back(make_command<NoState, pi::PiProbeRequest>(
      "pi_probe", &pi::probe, {.read_request = &pi::PiProbeRequest::read}));
  table.push_back(make_command<PiRuntime, pi::PiStartRequest>(
      "pi_start", &pi::start, {.read_request = &pi::PiStartRequest::read, .takes_channel = true}));
  table.push_back(make_command<PiRuntime, pi::PiPromptRequest>(
      "pi_prompt", &pi::prompt, {.read_request = &pi::PiPromptRequest::read}));
  table.push_back(make_command<PiRuntime>("pi_abort", &pi::abort));
  table.push_back(make_command<PiRuntime, pi::PiControlRequest>(
      "pi_command", &pi::control, {.read_request = &pi::PiControlRequest::read}));
  table.push_back(make_command<PiRuntime>("pi_stop", &pi::stop));
  table.push_back(make_command<PackageHost, package::PackageReconcileRequest>(
      "package_reconcile", &package::reconcile_command,
      {.read_request = &package::read_package_reconcile_request}));
  table.push_back(make_command<PackageHost, package::PackageInstallRequest>(
      "package_install", &package::install_command,
      {.read_request = &package::read_package_install_request, .takes_channel = true}));
  table.push_back(make_command<PackageHost, package::PackageUpdateRequest>(
      "package_update_confirm", &package::update_command,
      {.read_request = &package::read_package_update_request, .takes_channel = true}));
  table.push_back(make_command<PackageHost, package::PackageRemoveRequest>(
      "package_remove", &package::remove_command,
      {.read_request = &package::read_package_remove_request, .takes_channel = true}));
  return table;
}

}  // namespace

// This is a function-local static, so the table is built on the first call, and C++ runs that
// initialisation once even if several threads call at the same time. Later calls return a view of
// the same vector.
std::span<const Command> command_table() {
  static const std::vector<Command> table = build_table();
  return table;
}

// Returns false when no row's name matches invocation.command byte for byte. In that case no body
// runs and the invocation is simply destroyed.
bool dispatch(StateRegistry& states, Invocation invocation) {
  return dispatch_in(command_table(), states, std::move(invocation));
}

// Names are in table order and collected once, on the first call. Each entry views the name of a
// row in the static table from command_table.
std::span<const std::string_view> command_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const Command& command : command_table()) out.push_back(command.row().name);
    return out;
  }();
  return names;
}

}  // namespace zuvo::desktop_host
