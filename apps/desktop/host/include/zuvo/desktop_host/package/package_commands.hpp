#pragma once
// The bodies of package_reconcile, package_install, package_update_confirm and
// package_remove. The three operations check the request in their task without
// touching the profile (no lock, no package command) and answer an error or
// OperationAccepted; the work itself belongs to the operation.

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "zuvo/desktop_host/command.hpp"
#include "zuvo/desktop_host/package/operations.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/desktop_host/package/package_replies.hpp"
#include "zuvo/desktop_host/package/package_requests.hpp"

namespace zuvo::desktop_host::package {

// Lists the profile under its lock, held only while `pi list` runs.
boost::asio::awaitable<CommandResult<PackageReconcileResponse>> reconcile(
    std::shared_ptr<const PackageHost> host, PackageReconcileRequest request);

// Without a verifier every request is refused before anything else is read.
boost::asio::awaitable<CommandResult<PreparedInstall>> prepare_install(
    std::shared_ptr<const PackageHost> host, PackageInstallRequest request);
boost::asio::awaitable<CommandResult<PreparedUpdate>> prepare_update(
    std::shared_ptr<const PackageHost> host, PackageUpdateRequest request);
// Never consults the verifier.
boost::asio::awaitable<CommandResult<PreparedRemove>> prepare_remove(
    std::shared_ptr<const PackageHost> host, PackageRemoveRequest request);

// The command bodies of the dispatcher table.
boost::asio::awaitable<CommandResult<PackageReconcileResponse>> reconcile_command(
    CommandInput<PackageHost, PackageReconcileRequest> input);
boost::asio::awaitable<CommandResult<OperationAccepted>> install_command(
    CommandInput<PackageHost, PackageInstallRequest> input);
boost::asio::awaitable<CommandResult<OperationAccepted>> update_command(
    CommandInput<PackageHost, PackageUpdateRequest> input);
boost::asio::awaitable<CommandResult<OperationAccepted>> remove_command(
    CommandInput<PackageHost, PackageRemoveRequest> input);

}  // namespace zuvo::desktop_host::package
