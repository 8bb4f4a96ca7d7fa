/*
 * Validates and builds install, update and remove plans, and checks whether a plan may be used for
 * a given profile at a given time. Construction checks the ids; for updates it also checks that
 * the source changes while its identity stays. validate_for then compares the plan's profile id
 * with the caller's and refuses a plan whose expiry has been reached.
 */
#include "zuvo/package_manager/plans.hpp"

#include "zuvo/core/try.hpp"
#include "zuvo/package_manager/identifier.hpp"

namespace zuvo::package_manager::plan {

namespace {

core::Result<void, PlanValidationError> validate_ids(std::string_view plan_id,
                                                     std::string_view profile_id) {
  ZUVO_TRY_VOID(validate_identifier("plan id", plan_id));
  // The plan id is checked first, so when both ids are invalid only "plan id" is reported.
  return validate_identifier("profile id", profile_id);
}

core::Result<void, PlanValidationError> validate_plan_for(const std::string& plan_id,
                                                          const std::string& plan_profile_id,
                                                          const core::UtcDateTime& expires_at,
                                                          std::string_view profile_id,
                                                          const core::UtcDateTime& now) {
  // The profile check precedes the expiry check, so a plan for another profile reports
  // ProfileMismatch even when it has also expired.
  if (plan_profile_id != profile_id) {
    return core::err(
        PlanValidationError::ProfileMismatch{plan_profile_id, std::string(profile_id)});
  }
  // Written as !(now < expires_at) so that only operator< is needed. A plan is already expired at
  // the exact instant expires_at.
  if (!(now < expires_at)) return core::err(PlanValidationError::Expired{plan_id, expires_at});
  return {};
}

}  // namespace

InstallPlan::InstallPlan(std::string plan_id, CanonicalSource source, IntegrityDigest digest,
                         std::string profile_id, IntegrityDigest disclosure_digest,
                         RiskLevel risk_level, core::UtcDateTime expires_at, PackageScope scope)
    : plan_id_(std::move(plan_id)),
      source_(std::move(source)),
      digest_(std::move(digest)),
      profile_id_(std::move(profile_id)),
      disclosure_digest_(std::move(disclosure_digest)),
      risk_level_(risk_level),
      expires_at_(expires_at),
      scope_(scope) {}

core::Result<InstallPlan, PlanValidationError> InstallPlan::create(
    std::string plan_id, CanonicalSource source, IntegrityDigest digest, std::string profile_id,
    IntegrityDigest disclosure_digest, RiskLevel risk_level, core::UtcDateTime expires_at,
    PackageScope scope) {
  // The source and both digests arrive as already parsed types, so only the two ids are checked
  // here.
  ZUVO_TRY_VOID(validate_ids(plan_id, profile_id));
  return InstallPlan(std::move(plan_id), std::move(source), std::move(digest),
                     std::move(profile_id), std::move(disclosure_digest), risk_level, expires_at,
                     scope);
}

core::Result<void, PlanValidationError> InstallPlan::validate_for(
    std::string_view profile_id, const core::UtcDateTime& now) const {
  return validate_plan_for(plan_id_, profile_id_, expires_at_, profile_id, now);
}

core::Result<UpdatePlan, PlanValidationError> UpdatePlan::create(UpdatePlanInput input) {
  ZUVO_TRY_VOID(validate_ids(input.plan_id, input.profile_id));
  if (input.previous_source == input.source) {
    return core::err(PlanValidationError::SourceUnchanged{});
  }
  if (input.previous_source.identity() != input.source.identity()) {
    return core::err(PlanValidationError::IdentityChanged{});
  }
  return UpdatePlan(std::move(input));
}

core::Result<void, PlanValidationError> UpdatePlan::validate_for(
    std::string_view profile_id, const core::UtcDateTime& now) const {
  return validate_plan_for(input_.plan_id, input_.profile_id, input_.expires_at, profile_id, now);
}

core::Result<ConfirmedRemovePlan, PlanValidationError> RemovePlan::create(CanonicalSource source,
                                                                          PackageScope scope,
                                                                          std::string profile_id) {
  // Only the profile id is checked, and a ConfirmedRemovePlan is returned directly.
  ZUVO_TRY_VOID(validate_identifier("profile id", profile_id));
  return ConfirmedRemovePlan(std::move(source), std::move(profile_id), scope);
}

}  // namespace zuvo::package_manager::plan
