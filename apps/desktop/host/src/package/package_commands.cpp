/*
 * Turns the page's package requests into prepared operations and, for reconcile, into an immediate
 * listing. Each prepare function runs its checks in a fixed order and returns at the first failure
 * through ZUVO_CO_TRY. The order is: plan and confirmation, then locating and probing Pi, then
 * compatibility with the probed version, then the profile, plan adaptation and runner. The three
 * mutation commands hand the prepared value to execute and start_operation. Their reply therefore
 * carries only the accepted record, while the work continues and reports on the channel.
 */
#include "zuvo/desktop_host/package/package_commands.hpp"

#include "zuvo/core/try.hpp"
#include "zuvo/desktop_host/package/installation.hpp"
#include "zuvo/desktop_host/package/package_errors.hpp"
#include "zuvo/desktop_host/package/plan_checks.hpp"
#include "zuvo/desktop_host/package/profile.hpp"
#include "zuvo/package_manager/canonical_source.hpp"

namespace zuvo::desktop_host::package {

namespace {

using core::err;
using package_manager::runner::PiPackageRunner;
namespace plan = package_manager::plan;

// Project maps to Project; every other market scope value becomes User.
plan::PackageScope to_package_scope(market_domain::install_plan::PackageScope scope) {
  return scope == market_domain::install_plan::PackageScope::Project ? plan::PackageScope::Project
                                                                     : plan::PackageScope::User;
}

// The first checks of install and update: a verifier must be present, the
// plan must verify for the selector's id as sent, and the user must have
// confirmed exactly this plan.
core::Result<void, HostError> verify_and_confirm(
    const PackageHost& host, const market_domain::install_plan::InstallPlan& plan,
    const PackageProfileRequest& profile, const PackageConfirmation& confirmation) {
  // A missing verifier disables install and update entirely. The plan is verified for profile.id
  // exactly as sent, at host.now(). Only after that passes is the confirmation compared with the
  // plan.
  if (host.verifier() == nullptr) return err(install_disabled());
  if (!host.verifier()->verify(plan, profile.id, host.now()).ok()) return err(rejected_plan());
  return validate_confirmation(plan, confirmation);
}

}  // namespace

// Reads package state without changing it, in this order: probe, build the profile, then list. A
// list that ran but produced no readable snapshot is reported as state_unverified rather than as a
// command failure.
boost::asio::awaitable<CommandResult<PackageReconcileResponse>> reconcile(
    std::shared_ptr<const PackageHost> host, PackageReconcileRequest request) {
  ZUVO_CO_TRY(ResolvedInstallation installation,
              co_await resolve_installation(std::move(request.executable), host->limits().probe));
  ZUVO_CO_TRY(plan::PiProfile profile, co_await build_profile(std::move(request.profile)));
  ZUVO_CO_TRY(PiPackageRunner runner, host->runner(installation.executable));
  auto listed = co_await runner.list(profile);
  if (!listed.ok()) co_return err(map_package_error(listed.error()));
  if (!listed->snapshot.ok()) co_return err(state_unverified());
  co_return snapshot_response(profile.id(), std::move(installation.version), *listed->snapshot);
}

boost::asio::awaitable<CommandResult<PreparedInstall>> prepare_install(
    std::shared_ptr<const PackageHost> host, PackageInstallRequest request) {
  // Plan and confirmation are checked before resolve_installation. A rejected or unconfirmed plan
  // therefore never starts the executable probe, which can take up to the host's probe limit.
  ZUVO_CO_TRY_VOID(verify_and_confirm(*host, request.plan, request.profile, request.confirmation));
  ZUVO_CO_TRY(ResolvedInstallation installation,
              co_await resolve_installation(std::move(request.executable), host->limits().probe));
  ZUVO_CO_TRY_VOID(validate_compatibility(request.plan, installation.version));
  ZUVO_CO_TRY(plan::PiProfile profile, co_await build_profile(std::move(request.profile)));
  ZUVO_CO_TRY(plan::InstallPlan plan, adapt_install_plan(std::move(request.plan)));
  ZUVO_CO_TRY(PiPackageRunner runner, host->runner(installation.executable));
  co_return PreparedInstall{std::move(runner), std::move(profile), std::move(plan),
                            std::move(installation.version), host->clock()};
}

boost::asio::awaitable<CommandResult<PreparedUpdate>> prepare_update(
    std::shared_ptr<const PackageHost> host, PackageUpdateRequest request) {
  ZUVO_CO_TRY_VOID(verify_and_confirm(*host, request.plan, request.profile, request.confirmation));
  // Besides the plan, the confirmation must name the same previous source that the request asks to
  // replace, compared as sent.
  if (request.confirmation.previous_source != request.previous_source) {
    co_return err(confirmation_required());
  }
  ZUVO_CO_TRY(ResolvedInstallation installation,
              co_await resolve_installation(std::move(request.executable), host->limits().probe));
  ZUVO_CO_TRY_VOID(validate_compatibility(request.plan, installation.version));
  ZUVO_CO_TRY(plan::PiProfile profile, co_await build_profile(std::move(request.profile)));
  ZUVO_CO_TRY(plan::UpdatePlan plan,
              adapt_update_plan(std::move(request.plan), std::move(request.previous_source)));
  ZUVO_CO_TRY(PiPackageRunner runner, host->runner(installation.executable));
  co_return PreparedUpdate{std::move(runner), std::move(profile), std::move(plan),
                           std::move(installation.version), host->clock()};
}

boost::asio::awaitable<CommandResult<PreparedRemove>> prepare_remove(
    std::shared_ptr<const PackageHost> host, PackageRemoveRequest request) {
  const RemoveConfirmation& confirmation = request.confirmation;
  // The confirmation is compared with the request's source and profile id as sent, before
  // canonicalisation. Any difference, or confirmed being false, stops the removal before Pi is
  // probed.
  if (!confirmation.confirmed || confirmation.source != request.source ||
      confirmation.profile_id != request.profile.id) {
    co_return err(confirmation_required());
  }
  ZUVO_CO_TRY(ResolvedInstallation installation,
              co_await resolve_installation(std::move(request.executable), host->limits().probe));
  ZUVO_CO_TRY(plan::PiProfile profile, co_await build_profile(std::move(request.profile)));
  // An unparseable source, or a RemovePlan that cannot be created, reports rejected_plan, the same
  // error a failed plan verification gives.
  auto source = plan::CanonicalSource::parse(std::move(request.source));
  if (!source.ok()) co_return err(rejected_plan());
  // The plan is bound to the built profile's id, which execute compares again under the lock.
  auto plan = plan::RemovePlan::create(std::move(source).value(), to_package_scope(request.scope),
                                       profile.id());
  if (!plan.ok()) co_return err(rejected_plan());
  ZUVO_CO_TRY(PiPackageRunner runner, host->runner(installation.executable));
  co_return PreparedRemove{std::move(runner), std::move(profile), std::move(plan).value(),
                           std::move(installation.version)};
}

boost::asio::awaitable<CommandResult<PackageReconcileResponse>> reconcile_command(
    CommandInput<PackageHost, PackageReconcileRequest> input) {
  co_return co_await reconcile(std::move(input.state), std::move(input.request));
}

boost::asio::awaitable<CommandResult<OperationAccepted>> install_command(
    CommandInput<PackageHost, PackageInstallRequest> input) {
  // host is copied before input.request is moved, so it can still supply accepted_at after
  // preparation. Update and remove follow the same pattern.
  std::shared_ptr<const PackageHost> host = input.state;
  ZUVO_CO_TRY(PreparedInstall prepared, co_await prepare_install(host, std::move(input.request)));
  co_return start_operation("package.install", std::move(input.channel),
                            execute(std::move(prepared)), host->now());
}

boost::asio::awaitable<CommandResult<OperationAccepted>> update_command(
    CommandInput<PackageHost, PackageUpdateRequest> input) {
  std::shared_ptr<const PackageHost> host = input.state;
  ZUVO_CO_TRY(PreparedUpdate prepared, co_await prepare_update(host, std::move(input.request)));
  co_return start_operation("package.update", std::move(input.channel),
                            execute(std::move(prepared)), host->now());
}

boost::asio::awaitable<CommandResult<OperationAccepted>> remove_command(
    CommandInput<PackageHost, PackageRemoveRequest> input) {
  std::shared_ptr<const PackageHost> host = input.state;
  ZUVO_CO_TRY(PreparedRemove prepared, co_await prepare_remove(host, std::move(input.request)));
  co_return start_operation("package.remove", std::move(input.channel),
                            execute(std::move(prepared)), host->now());
}

}  // namespace zuvo::desktop_host::package
