#pragma once
// The records the page sends with the four package commands. Every reader is
// strict: a member the record does not define or a missing required member
// refuses the whole record, optional members may be absent or null, and texts
// are kept byte for byte.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"
#include "zuvo/market_domain/install_plan.hpp"

namespace zuvo::desktop_host::package {

// Which Pi profile to work on. Its members are written in lower snake case.
struct PackageProfileRequest {
  enum class Kind { Shared, Isolated };

  Kind kind = Kind::Shared;
  // The lock is keyed by this text alone.
  std::string id;
  std::string working_directory;
  // Isolated only: Pi's agent directory for this profile.
  std::optional<std::string> profile_directory;
  // False makes the package commands run with "--no-approve".
  bool project_trusted = false;
};

// The user's confirmation of a signed plan; every text must equal the plan's.
struct PackageConfirmation {
  std::string plan_id;
  std::string source;
  std::string digest;
  std::string disclosure_digest;
  std::optional<std::string> previous_source;
  bool accepted = false;
};

struct RemoveConfirmation {
  std::string profile_id;
  std::string source;
  bool confirmed = false;
};

struct PackageReconcileRequest {
  // None: search PATH.
  std::optional<std::string> executable;
  PackageProfileRequest profile;
};

struct PackageInstallRequest {
  std::optional<std::string> executable;
  PackageProfileRequest profile;
  market_domain::install_plan::InstallPlan plan;
  PackageConfirmation confirmation;
};

struct PackageUpdateRequest {
  std::optional<std::string> executable;
  PackageProfileRequest profile;
  // The source installed now, which the plan's source replaces.
  std::string previous_source;
  market_domain::install_plan::InstallPlan plan;
  PackageConfirmation confirmation;
};

struct PackageRemoveRequest {
  std::optional<std::string> executable;
  PackageProfileRequest profile;
  std::string source;
  market_domain::install_plan::PackageScope scope = market_domain::install_plan::PackageScope::User;
  RemoveConfirmation confirmation;
};

// How a signed plan's "compatibility" value is read: exactly the texts "pi"
// (a version requirement) and "platform".
struct CompatibilityPolicy {
  std::string pi;
  std::string platform;
};

core::Result<PackageProfileRequest, core::RecordError> read_package_profile_request(
    const nlohmann::json& value);
core::Result<PackageConfirmation, core::RecordError> read_package_confirmation(
    const nlohmann::json& value);
core::Result<RemoveConfirmation, core::RecordError> read_remove_confirmation(
    const nlohmann::json& value);
core::Result<PackageReconcileRequest, core::RecordError> read_package_reconcile_request(
    const nlohmann::json& value);
core::Result<PackageInstallRequest, core::RecordError> read_package_install_request(
    const nlohmann::json& value);
core::Result<PackageUpdateRequest, core::RecordError> read_package_update_request(
    const nlohmann::json& value);
core::Result<PackageRemoveRequest, core::RecordError> read_package_remove_request(
    const nlohmann::json& value);
core::Result<CompatibilityPolicy, core::RecordError> read_compatibility_policy(
    const nlohmann::json& value);

}  // namespace zuvo::desktop_host::package
