#pragma once
// Checks of a verified signed plan against the user's confirmation and the
// probed Pi, and its conversion into the package manager's plans. Every
// refusal is a fixed HostError.

#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/package/package_requests.hpp"
#include "zuvo/market_domain/install_plan.hpp"
#include "zuvo/package_manager/integrity_digest.hpp"
#include "zuvo/package_manager/plans.hpp"

namespace zuvo::desktop_host::package {

// "accepted" is true and planId, source, digest and disclosureDigest equal the
// plan's byte for byte; "previousSource" is not looked at here.
core::Result<void, HostError> validate_confirmation(
    const market_domain::install_plan::InstallPlan& plan, const PackageConfirmation& confirmation);

// The plan's "compatibility" must read as a CompatibilityPolicy whose
// requirement parses and the version text must hold a version (else the
// rejected-plan error); the platform must be "any", "macos" or "darwin" and
// the version must satisfy the requirement (else the incompatibility error).
core::Result<void, HostError> validate_compatibility(
    const market_domain::install_plan::InstallPlan& plan, std::string_view version);

// The disclosure digest of a plan whose risk is not "blocked".
core::Result<package_manager::plan::IntegrityDigest, HostError> adapt_risk(
    const market_domain::install_plan::InstallPlan& plan);

core::Result<package_manager::plan::InstallPlan, HostError> adapt_install_plan(
    market_domain::install_plan::InstallPlan plan);

core::Result<package_manager::plan::UpdatePlan, HostError> adapt_update_plan(
    market_domain::install_plan::InstallPlan plan, std::string previous_source);

}  // namespace zuvo::desktop_host::package
