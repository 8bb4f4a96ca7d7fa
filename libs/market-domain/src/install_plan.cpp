#include "zuvo/market_domain/install_plan.hpp"

#include <array>
#include <span>

namespace zuvo::market_domain::install_plan {

namespace {

using core::err;
using core::RecordError;
using core::RecordErrorKind;
using core::RecordReader;
using core::Result;

constexpr std::array<core::VariantName<PackageScope>, 2> kScopeNames{{
    {"user", PackageScope::User},
    {"project", PackageScope::Project},
}};

constexpr std::array<core::VariantName<PlanRiskLevel>, 4> kRiskLevelNames{{
    {"low", PlanRiskLevel::Low},
    {"medium", PlanRiskLevel::Medium},
    {"high", PlanRiskLevel::High},
    {"blocked", PlanRiskLevel::Blocked},
}};

// Unwraps a Result into `target`, or returns its error from the enclosing function.
#define ZUVO_READ(target, expr)                                             \
  do {                                                                      \
    auto zuvo_read_result = (expr);                                         \
    if (!zuvo_read_result) return err(std::move(zuvo_read_result).error()); \
    target = std::move(*zuvo_read_result);                                  \
  } while (false)

Result<SignedResource, RecordError> read_resource(const nlohmann::json& value) {
  auto reader = RecordReader::open(value);
  if (!reader) return err(std::move(reader).error());
  if (auto known = reader->refuse_unknown({"resourceType", "name", "entry", "metadata"}); !known) {
    return err(std::move(known).error());
  }
  SignedResource resource;
  ZUVO_READ(resource.resource_type, reader->text("resourceType"));
  ZUVO_READ(resource.name, reader->text("name"));
  ZUVO_READ(resource.entry, reader->nullable_text("entry"));
  if (const nlohmann::json* metadata = reader->find("metadata")) resource.metadata = *metadata;
  return resource;
}

Result<PlanRisk, RecordError> read_risk(const nlohmann::json& value) {
  auto reader = RecordReader::open(value);
  if (!reader) return err(std::move(reader).error());
  if (auto known = reader->refuse_unknown({"level", "summary", "disclosureDigest"}); !known) {
    return err(std::move(known).error());
  }
  PlanRisk risk;
  ZUVO_READ(
      risk.level,
      reader->variant("level", std::span<const core::VariantName<PlanRiskLevel>>(kRiskLevelNames)));
  ZUVO_READ(risk.summary, reader->text("summary"));
  ZUVO_READ(risk.disclosure_digest, reader->text("disclosureDigest"));
  return risk;
}

}  // namespace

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
  return "blocked";
}

Result<InstallPlan, RecordError> read_install_plan(const nlohmann::json& value) {
  auto reader = RecordReader::open(value);
  if (!reader) return err(std::move(reader).error());
  if (auto known = reader->refuse_unknown({"id", "pluginId", "version", "source", "digest", "scope",
                                           "profileId", "resources", "risk", "compatibility",
                                           "catalogRevision", "expiresAt", "signature"});
      !known) {
    return err(std::move(known).error());
  }

  InstallPlan plan;
  ZUVO_READ(plan.id, reader->text("id"));
  ZUVO_READ(plan.plugin_id, reader->text("pluginId"));
  ZUVO_READ(plan.version, reader->text("version"));
  ZUVO_READ(plan.source, reader->text("source"));
  ZUVO_READ(plan.digest, reader->text("digest"));
  ZUVO_READ(
      plan.scope,
      reader->variant("scope", std::span<const core::VariantName<PackageScope>>(kScopeNames)));
  ZUVO_READ(plan.profile_id, reader->text("profileId"));

  const nlohmann::json* resources = nullptr;
  ZUVO_READ(resources, reader->array("resources"));
  plan.resources.reserve(resources->size());
  for (const nlohmann::json& item : *resources) {
    SignedResource resource;
    ZUVO_READ(resource, read_resource(item));
    plan.resources.push_back(std::move(resource));
  }

  const nlohmann::json* risk = nullptr;
  ZUVO_READ(risk, reader->member("risk"));
  ZUVO_READ(plan.risk, read_risk(*risk));

  const nlohmann::json* compatibility = nullptr;
  ZUVO_READ(compatibility, reader->member("compatibility"));
  plan.compatibility = *compatibility;

  ZUVO_READ(plan.catalog_revision, reader->text("catalogRevision"));

  std::string expires_at;
  ZUVO_READ(expires_at, reader->text("expiresAt"));
  auto time = core::parse_rfc3339(expires_at);
  if (!time) {
    return err(RecordError{RecordErrorKind::WrongType,
                           "member `expiresAt`: " + std::string(core::describe(time.error()))});
  }
  plan.expires_at = *time;

  ZUVO_READ(plan.signature, reader->text("signature"));
  return plan;
}

#undef ZUVO_READ

}  // namespace zuvo::market_domain::install_plan
