/*
 * Turns a parsed JSON document into an InstallPlan and refuses any top-level member outside its
 * thirteen names, and any resource or risk member outside that record's own list. Each member is
 * read through a RecordReader. The first failure returns at once through ZUVO_TRY with the
 * reader's error. Only the expiry is parsed here, from RFC 3339 text. The to_word functions give
 * the words the signing bytes carry for scope and risk level, and these match the names the two
 * tables accept.
 */
#include "zuvo/market_domain/install_plan.hpp"

#include <array>
#include <span>

#include "zuvo/core/try.hpp"

namespace zuvo::market_domain::install_plan {

namespace {

using core::err;
using core::RecordError;
using core::RecordErrorKind;
using core::RecordReader;
using core::Result;

// Words accepted for `scope`. Matching is exact, so "User" is refused as an unknown variant, as
// the reader test shows.
constexpr std::array<core::VariantName<PackageScope>, 2> kScopeNames{{
    {"user", PackageScope::User},
    {"project", PackageScope::Project},
}};

// "blocked" is read like any other level; only the verifier refuses a blocked plan.
constexpr std::array<core::VariantName<PlanRiskLevel>, 4> kRiskLevelNames{{
    {"low", PlanRiskLevel::Low},
    {"medium", PlanRiskLevel::Medium},
    {"high", PlanRiskLevel::High},
    {"blocked", PlanRiskLevel::Blocked},
}};

// Reads one element of `resources`. Type and name are required text, entry may be absent or null,
// and metadata may be any JSON value.
Result<SignedResource, RecordError> read_resource(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"resourceType", "name", "entry", "metadata"}));
  SignedResource resource;
  ZUVO_TRY(resource.resource_type, reader.text("resourceType"));
  ZUVO_TRY(resource.name, reader.text("name"));
  ZUVO_TRY(resource.entry, reader.nullable_text("entry"));
  // Metadata is kept as found, whatever its type. When it is absent it stays the default null, so
  // absent and null metadata read alike.
  if (const nlohmann::json* metadata = reader.find("metadata")) resource.metadata = *metadata;
  return resource;
}

// All three risk members are required, and an unlisted one such as "score" is refused.
Result<PlanRisk, RecordError> read_risk(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"level", "summary", "disclosureDigest"}));
  PlanRisk risk;
  ZUVO_TRY(
      risk.level,
      reader.variant("level", std::span<const core::VariantName<PlanRiskLevel>>(kRiskLevelNames)));
  ZUVO_TRY(risk.summary, reader.text("summary"));
  ZUVO_TRY(risk.disclosure_digest, reader.text("disclosureDigest"));
  return risk;
}

}  // namespace

// Any value other than User yields "project". These words go into the signed bytes, so they must
// keep matching kScopeNames.
std::string_view to_word(PackageScope scope) {
  return scope == PackageScope::User ? "user" : "project";
}

std::string_view to_word(PlanRiskLevel level) {
  switch (level) {
    case PlanRiskLevel::Low:
      return "low";
    case PlanRiskLevel::Medium:
      return "medium";
    case PlanRiskLevel::High:
      return "high";
    case PlanRiskLevel::Blocked:
      return "blocked";
  }
  // Reached only for a value outside the four enumerators.
  return "blocked";
}

Result<InstallPlan, RecordError> read_install_plan(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  // Thirteen names. Any other member fails here, before a single field is read.
  ZUVO_TRY_VOID(reader.refuse_unknown({"id", "pluginId", "version", "source", "digest", "scope",
                                       "profileId", "resources", "risk", "compatibility",
                                       "catalogRevision", "expiresAt", "signature"}));

  InstallPlan plan;
  ZUVO_TRY(plan.id, reader.text("id"));
  ZUVO_TRY(plan.plugin_id, reader.text("pluginId"));
  ZUVO_TRY(plan.version, reader.text("version"));
  ZUVO_TRY(plan.source, reader.text("source"));
  ZUVO_TRY(plan.digest, reader.text("digest"));
  ZUVO_TRY(plan.scope,
           reader.variant("scope", std::span<const core::VariantName<PackageScope>>(kScopeNames)));
  ZUVO_TRY(plan.profile_id, reader.text("profileId"));

  // The array is required, and the first element that does not read as a resource aborts the whole
  // plan. An empty array passes here; the verifier refuses it later.
  ZUVO_TRY(const nlohmann::json* resources, reader.array("resources"));
  plan.resources.reserve(resources->size());
  for (const nlohmann::json& item : *resources) {
    ZUVO_TRY(SignedResource resource, read_resource(item));
    plan.resources.push_back(std::move(resource));
  }

  // `risk` must be present, and read_risk then refuses a non-object such as an array.
  ZUVO_TRY(const nlohmann::json* risk, reader.member("risk"));
  ZUVO_TRY(plan.risk, read_risk(*risk));

  // Must be present but may hold any JSON value, null included. It is kept unchanged and signed as
  // compact JSON.
  ZUVO_TRY(const nlohmann::json* compatibility, reader.member("compatibility"));
  plan.compatibility = *compatibility;

  ZUVO_TRY(plan.catalog_revision, reader.text("catalogRevision"));

  // The expiry is read as text and then parsed. A date without an offset, or text that is not a
  // date, is reported as WrongType along with the parser's description.
  ZUVO_TRY(const std::string expires_at, reader.text("expiresAt"));
  auto time = core::parse_rfc3339(expires_at);
  if (!time) {
    return err(RecordError{RecordErrorKind::WrongType,
                           "member `expiresAt`: " + std::string(core::describe(time.error()))});
  }
  plan.expires_at = *time;

  ZUVO_TRY(plan.signature, reader.text("signature"));
  return plan;
}

}  // namespace zuvo::market_domain::install_plan
