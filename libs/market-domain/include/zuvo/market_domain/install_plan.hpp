#pragma once
// The signed install-plan document: the instruction, made and signed outside
// the host, that allows one Pi package to be installed or updated in one
// profile. This is the document as read; `PlanVerifier` decides whether it may
// be acted on.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/core/rfc3339.hpp"
#include "zuvo/core/strict_record.hpp"

namespace zuvo::market_domain::install_plan {

// Where the plan puts the package: "user" or "project".
enum class PackageScope { User, Project };

// "low", "medium", "high" or "blocked".
enum class PlanRiskLevel { Low, Medium, High, Blocked };

// The document's lower-case word for each value, as signed.
std::string_view to_word(PackageScope scope);
std::string_view to_word(PlanRiskLevel level);

struct SignedResource {
  std::string resource_type;
  std::string name;
  // Absent when the document leaves "entry" out or writes null.
  std::optional<std::string> entry;
  // Null when the document leaves "metadata" out.
  nlohmann::json metadata;
};

struct PlanRisk {
  PlanRiskLevel level = PlanRiskLevel::Blocked;
  std::string summary;
  std::string disclosure_digest;
};

struct InstallPlan {
  std::string id;
  std::string plugin_id;
  // As written in the document; the verifier checks that it is a version.
  std::string version;
  std::string source;
  std::string digest;
  PackageScope scope = PackageScope::User;
  std::string profile_id;
  std::vector<SignedResource> resources;
  PlanRisk risk;
  // Any JSON value, null included; the host reads it as its compatibility policy.
  nlohmann::json compatibility;
  std::string catalog_revision;
  core::UtcDateTime expires_at;
  std::string signature;
};

// Reads the document from the request's already-parsed "plan" value. Every one
// of the thirteen members is required and no other is accepted; the same holds
// for the risk record, while a resource may leave out "entry" and "metadata".
// A text "expiresAt" that is not an RFC 3339 time with an offset is refused
// as WrongType, naming the member.
core::Result<InstallPlan, core::RecordError> read_install_plan(const nlohmann::json& value);

}  // namespace zuvo::market_domain::install_plan
