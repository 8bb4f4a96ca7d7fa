#pragma once
// The three plans the host builds from a verified, confirmed request. A plan
// that exists has passed its rules; install and update plans are checked once
// more against the profile and the clock when their operation holds the
// profile's lock, since a plan may expire while it waits.

#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/core/rfc3339.hpp"
#include "zuvo/package_manager/canonical_source.hpp"
#include "zuvo/package_manager/integrity_digest.hpp"
#include "zuvo/package_manager/package_scope.hpp"
#include "zuvo/package_manager/plan_validation_error.hpp"

namespace zuvo::package_manager::plan {

// The signed plan's risk level; a blocked plan never becomes a package plan.
enum class RiskLevel { Low, Medium, High };

class InstallPlan {
 public:
  // Checks the plan id ("plan id"), then the profile id ("profile id").
  static core::Result<InstallPlan, PlanValidationError> create(
      std::string plan_id, CanonicalSource source, IntegrityDigest digest, std::string profile_id,
      IntegrityDigest disclosure_digest, RiskLevel risk_level, core::UtcDateTime expires_at,
      PackageScope scope);

  // The profile must be the plan's, byte for byte (checked first), and `now`
  // strictly earlier than the expiry.
  core::Result<void, PlanValidationError> validate_for(std::string_view profile_id,
                                                       const core::UtcDateTime& now) const;

  const std::string& plan_id() const { return plan_id_; }
  const CanonicalSource& source() const { return source_; }
  const IntegrityDigest& digest() const { return digest_; }
  const std::string& profile_id() const { return profile_id_; }
  const IntegrityDigest& disclosure_digest() const { return disclosure_digest_; }
  RiskLevel risk_level() const { return risk_level_; }
  const core::UtcDateTime& expires_at() const { return expires_at_; }
  PackageScope scope() const { return scope_; }

 private:
  InstallPlan(std::string plan_id, CanonicalSource source, IntegrityDigest digest,
              std::string profile_id, IntegrityDigest disclosure_digest, RiskLevel risk_level,
              core::UtcDateTime expires_at, PackageScope scope);

  std::string plan_id_;
  CanonicalSource source_;
  IntegrityDigest digest_;
  std::string profile_id_;
  IntegrityDigest disclosure_digest_;
  RiskLevel risk_level_;
  core::UtcDateTime expires_at_;
  PackageScope scope_;
};

struct UpdatePlanInput {
  std::string plan_id;
  // The new source, which replaces `previous_source`.
  CanonicalSource source;
  IntegrityDigest digest;
  std::string profile_id;
  IntegrityDigest disclosure_digest;
  RiskLevel risk_level;
  core::UtcDateTime expires_at;
  PackageScope scope;
  // The source installed now.
  CanonicalSource previous_source;
};

class UpdatePlan {
 public:
  // Checks the plan id, the profile id, then refuses SourceUnchanged when the
  // two sources are byte-equal and IdentityChanged when they name different
  // packages.
  static core::Result<UpdatePlan, PlanValidationError> create(UpdatePlanInput input);

  // As InstallPlan::validate_for.
  core::Result<void, PlanValidationError> validate_for(std::string_view profile_id,
                                                       const core::UtcDateTime& now) const;

  const std::string& plan_id() const { return input_.plan_id; }
  const CanonicalSource& source() const { return input_.source; }
  const IntegrityDigest& digest() const { return input_.digest; }
  const std::string& profile_id() const { return input_.profile_id; }
  const IntegrityDigest& disclosure_digest() const { return input_.disclosure_digest; }
  RiskLevel risk_level() const { return input_.risk_level; }
  const core::UtcDateTime& expires_at() const { return input_.expires_at; }
  PackageScope scope() const { return input_.scope; }
  const CanonicalSource& previous_source() const { return input_.previous_source; }

 private:
  explicit UpdatePlan(UpdatePlanInput input) : input_(std::move(input)) {}

  UpdatePlanInput input_;
};

// A removal the user confirmed. Removals have no expiry and no validate_for.
class ConfirmedRemovePlan {
 public:
  const CanonicalSource& source() const { return source_; }
  const std::string& profile_id() const { return profile_id_; }
  PackageScope scope() const { return scope_; }

 private:
  friend struct RemovePlan;
  ConfirmedRemovePlan(CanonicalSource source, std::string profile_id, PackageScope scope)
      : source_(std::move(source)), profile_id_(std::move(profile_id)), scope_(scope) {}

  CanonicalSource source_;
  std::string profile_id_;
  PackageScope scope_;
};

struct RemovePlan {
  // Checks only the profile id.
  static core::Result<ConfirmedRemovePlan, PlanValidationError> create(CanonicalSource source,
                                                                       PackageScope scope,
                                                                       std::string profile_id);
};

}  // namespace zuvo::package_manager::plan
