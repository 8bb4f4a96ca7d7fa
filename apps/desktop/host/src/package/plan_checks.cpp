/*
 * Checks a signed install plan against the user's confirmation and a given Pi version string, then
 * converts it into the package manager's own install or update plan. Each check fails with a
 * HostError. A mismatched confirmation asks for confirmation again, an unreadable or blocked plan
 * is rejected, and a version or platform mismatch is reported as incompatible. The adapt functions
 * parse the source, digest and disclosure digest into checked types and create the plan, and any
 * creation failure becomes a rejected plan.
 */
#include "zuvo/desktop_host/package/plan_checks.hpp"

#include "zuvo/core/semver.hpp"
#include "zuvo/core/try.hpp"
#include "zuvo/desktop_host/package/package_errors.hpp"
#include "zuvo/package_manager/canonical_source.hpp"

namespace zuvo::desktop_host::package {

namespace {

using core::err;
using core::Result;
using market_domain::install_plan::InstallPlan;
using market_domain::install_plan::PlanRiskLevel;
namespace plan = package_manager::plan;

// Any scope other than Project maps to User.
plan::PackageScope to_package_scope(market_domain::install_plan::PackageScope scope) {
  return scope == market_domain::install_plan::PackageScope::Project ? plan::PackageScope::Project
                                                                     : plan::PackageScope::User;
}

// Low and Medium map one to one; High, and anything that leaves the switch, becomes High.
plan::RiskLevel to_risk_level(PlanRiskLevel level) {
  switch (level) {
    case PlanRiskLevel::Low:
      return plan::RiskLevel::Low;
    case PlanRiskLevel::Medium:
      return plan::RiskLevel::Medium;
    case PlanRiskLevel::High:
    case PlanRiskLevel::Blocked:  // refused by adapt_risk before this is asked
      break;
  }
  return plan::RiskLevel::High;
}

}  // namespace

Result<void, HostError> validate_confirmation(const InstallPlan& plan,
                                              const PackageConfirmation& confirmation) {
  // The confirmation counts only when it is accepted and the plan id, source, digest and
  // disclosure digest all equal the plan's; a single differing field asks for confirmation again.
  const bool confirmed = confirmation.accepted && confirmation.plan_id == plan.id &&
                         confirmation.source == plan.source && confirmation.digest == plan.digest &&
                         confirmation.disclosure_digest == plan.risk.disclosure_digest;
  if (!confirmed) return err(confirmation_required());
  return {};
}

Result<void, HostError> validate_compatibility(const InstallPlan& plan, std::string_view version) {
  // Failing to read the policy, its version requirement or the version string gives rejected_plan;
  // only a well-formed mismatch gives incompatible.
  auto policy = read_compatibility_policy(plan.compatibility);
  if (!policy.ok()) return err(rejected_plan());
  auto requirement = core::VersionReq::parse(policy->pi);
  if (!requirement.ok()) return err(rejected_plan());
  auto pi_version = core::extract_pi_version(version);
  if (!pi_version) return err(rejected_plan());
  const std::string& platform = policy->platform;
  // The accepted platforms are any, macos and darwin.
  const bool platform_accepted = platform == "any" || platform == "macos" || platform == "darwin";
  if (!platform_accepted || !requirement->matches(*pi_version)) return err(incompatible());
  return {};
}

Result<plan::IntegrityDigest, HostError> adapt_risk(const InstallPlan& plan) {
  // A blocked plan stops here before any parsing; otherwise the disclosure digest must parse as an
  // IntegrityDigest.
  if (plan.risk.level == PlanRiskLevel::Blocked) return err(rejected_plan());
  auto digest = plan::IntegrityDigest::parse(plan.risk.disclosure_digest);
  if (!digest.ok()) return err(rejected_plan());
  return std::move(digest).value();
}

Result<plan::InstallPlan, HostError> adapt_install_plan(InstallPlan signed_plan) {
  // The risk check runs first, so a blocked plan is rejected even when its source or digest would
  // also fail to parse.
  ZUVO_TRY(plan::IntegrityDigest disclosure, adapt_risk(signed_plan));
  auto source = plan::CanonicalSource::parse(std::move(signed_plan.source));
  if (!source.ok()) return err(rejected_plan());
  auto digest = plan::IntegrityDigest::parse(std::move(signed_plan.digest));
  if (!digest.ok()) return err(rejected_plan());
  auto adapted =
      plan::InstallPlan::create(std::move(signed_plan.id), std::move(source).value(),
                                std::move(digest).value(), std::move(signed_plan.profile_id),
                                std::move(disclosure), to_risk_level(signed_plan.risk.level),
                                signed_plan.expires_at, to_package_scope(signed_plan.scope));
  if (!adapted.ok()) return err(rejected_plan());
  return std::move(adapted).value();
}

Result<plan::UpdatePlan, HostError> adapt_update_plan(InstallPlan signed_plan,
                                                      std::string previous_source) {
  ZUVO_TRY(plan::IntegrityDigest disclosure, adapt_risk(signed_plan));
  // The previous source is parsed before the new one, and a failure in either rejects the plan.
  auto previous = plan::CanonicalSource::parse(std::move(previous_source));
  if (!previous.ok()) return err(rejected_plan());
  auto source = plan::CanonicalSource::parse(std::move(signed_plan.source));
  if (!source.ok()) return err(rejected_plan());
  auto digest = plan::IntegrityDigest::parse(std::move(signed_plan.digest));
  if (!digest.ok()) return err(rejected_plan());
  auto adapted = plan::UpdatePlan::create(plan::UpdatePlanInput{
      std::move(signed_plan.id), std::move(source).value(), std::move(digest).value(),
      std::move(signed_plan.profile_id), std::move(disclosure),
      to_risk_level(signed_plan.risk.level), signed_plan.expires_at,
      to_package_scope(signed_plan.scope), std::move(previous).value()});
  if (!adapted.ok()) return err(rejected_plan());
  return std::move(adapted).value();
}

}  // namespace zuvo::desktop_host::package
