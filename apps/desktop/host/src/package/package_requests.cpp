/*
 * Reads package requests from JSON into typed records and refuses any member not named for that
 * record. Each reader opens the value with RecordReader, checks the allowed member list, then
 * reads the fields in order and stops at the first error. Install, update, reconcile and remove
 * requests embed a profile, a signed plan and a confirmation. These are read through nested, which
 * puts the member name in front of any inner error message so the failing part can be seen. The
 * compatibility policy reader is used on a plan's compatibility value.
 */
#include "zuvo/desktop_host/package/package_requests.hpp"

#include <array>

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host::package {

namespace {

using core::err;
using core::RecordError;
using core::RecordReader;
using core::Result;

// Reads a nested record member with `read`, after the member itself was found.
template <class T>
Result<T, RecordError> nested(const RecordReader& reader, std::string_view name,
                              Result<T, RecordError> (*read)(const nlohmann::json&)) {
  // A missing member fails here before read runs; otherwise an inner error "x" read under profile
  // becomes "in `profile`: x".
  ZUVO_TRY(const nlohmann::json* value, reader.member(name));
  auto record = read(*value);
  if (!record.ok()) {
    RecordError error = std::move(record).error();
    error.message = "in `" + std::string(name) + "`: " + error.message;
    return err(std::move(error));
  }
  return std::move(record).value();
}

// An optional boolean: absent and null both mean none.
Result<std::optional<bool>, RecordError> nullable_boolean(const RecordReader& reader,
                                                          std::string_view name) {
  // Any presence other than Present returns an empty value without calling boolean, so a null is
  // never type-checked.
  if (reader.presence(name) != core::Presence::Present) return std::optional<bool>();
  ZUVO_TRY(const bool value, reader.boolean(name));
  return std::optional<bool>(value);
}

// Wire names for the profile kind; a kind string not in this table fails the variant read.
constexpr std::array<core::VariantName<PackageProfileRequest::Kind>, 2> kProfileKinds = {{
    {"shared", PackageProfileRequest::Kind::Shared},
    {"isolated", PackageProfileRequest::Kind::Isolated},
}};

// Wire names for a remove request's scope.
constexpr std::array<core::VariantName<market_domain::install_plan::PackageScope>, 2> kScopes = {{
    {"user", market_domain::install_plan::PackageScope::User},
    {"project", market_domain::install_plan::PackageScope::Project},
}};

// The signed plan is read by the document's own reader.
Result<market_domain::install_plan::InstallPlan, RecordError> read_plan(const nlohmann::json& v) {
  return market_domain::install_plan::read_install_plan(v);
}

}  // namespace

Result<PackageProfileRequest, RecordError> read_package_profile_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  PackageProfileRequest request;
  // The kind is read before the unknown-member check because it decides whether profile_directory
  // is an allowed member.
  ZUVO_TRY(request.kind, reader.variant<PackageProfileRequest::Kind>("kind", kProfileKinds));
  const bool isolated = request.kind == PackageProfileRequest::Kind::Isolated;
  if (isolated) {
    ZUVO_TRY_VOID(reader.refuse_unknown(
        {"kind", "id", "working_directory", "profile_directory", "project_trusted"}));
  } else {
    ZUVO_TRY_VOID(reader.refuse_unknown({"kind", "id", "working_directory", "project_trusted"}));
  }
  // For a shared profile, profile_directory stays unset; if one was sent, it was already refused
  // above.
  ZUVO_TRY(request.id, reader.text("id"));
  ZUVO_TRY(request.working_directory, reader.text("working_directory"));
  if (isolated) {
    ZUVO_TRY(request.profile_directory, reader.text("profile_directory"));
  }
  ZUVO_TRY(const std::optional<bool> trusted, nullable_boolean(reader, "project_trusted"));
  // A missing or null trust flag counts as an untrusted project.
  request.project_trusted = trusted.value_or(false);
  return request;
}

Result<PackageConfirmation, RecordError> read_package_confirmation(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  // Every member is required except previousSource, which is read as nullable text.
  ZUVO_TRY_VOID(reader.refuse_unknown(
      {"planId", "source", "digest", "disclosureDigest", "previousSource", "accepted"}));
  PackageConfirmation confirmation;
  ZUVO_TRY(confirmation.plan_id, reader.text("planId"));
  ZUVO_TRY(confirmation.source, reader.text("source"));
  ZUVO_TRY(confirmation.digest, reader.text("digest"));
  ZUVO_TRY(confirmation.disclosure_digest, reader.text("disclosureDigest"));
  ZUVO_TRY(confirmation.previous_source, reader.nullable_text("previousSource"));
  ZUVO_TRY(confirmation.accepted, reader.boolean("accepted"));
  return confirmation;
}

Result<RemoveConfirmation, RecordError> read_remove_confirmation(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  // All three members are required, and confirmed must be a boolean.
  ZUVO_TRY_VOID(reader.refuse_unknown({"profileId", "source", "confirmed"}));
  RemoveConfirmation confirmation;
  ZUVO_TRY(confirmation.profile_id, reader.text("profileId"));
  ZUVO_TRY(confirmation.source, reader.text("source"));
  ZUVO_TRY(confirmation.confirmed, reader.boolean("confirmed"));
  return confirmation;
}

Result<PackageReconcileRequest, RecordError> read_package_reconcile_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"executable", "profile"}));
  PackageReconcileRequest request;
  // The executable may be null; the profile is read through nested so that its errors name the
  // profile member.
  ZUVO_TRY(request.executable, reader.nullable_text("executable"));
  ZUVO_TRY(request.profile, nested(reader, "profile", &read_package_profile_request));
  return request;
}

Result<PackageInstallRequest, RecordError> read_package_install_request(
    const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(reader.refuse_unknown({"executable", "profile", "plan", "confirmation"}));
  PackageInstallRequest request;
  ZUVO_TRY(request.executable, reader.nullable_text("executable"));
  ZUVO_TRY(request.profile, nested(reader, "profile", &read_package_profile_request));
  // The plan is parsed by the install plan reader; the confirmation is read the same way as for an
  // install.
  ZUVO_TRY(request.plan, nested(reader, "plan", &read_plan));
  ZUVO_TRY(request.confirmation, nested(reader, "confirmation", &read_package_confirmation));
  return request;
}

Result<PackageUpdateRequest, RecordError> read_package_update_request(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(
      reader.refuse_unknown({"executable", "profile", "previousSource", "plan", "confirmation"}));
  PackageUpdateRequest request;
  ZUVO_TRY(request.executable, reader.nullable_text("executable"));
  ZUVO_TRY(request.profile, nested(reader, "profile", &read_package_profile_request));
  // Unlike the confirmation's previousSource, the update's own previousSource is required text.
  ZUVO_TRY(request.previous_source, reader.text("previousSource"));
  ZUVO_TRY(request.plan, nested(reader, "plan", &read_plan));
  ZUVO_TRY(request.confirmation, nested(reader, "confirmation", &read_package_confirmation));
  return request;
}

Result<PackageRemoveRequest, RecordError> read_package_remove_request(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  ZUVO_TRY_VOID(
      reader.refuse_unknown({"executable", "profile", "source", "scope", "confirmation"}));
  PackageRemoveRequest request;
  ZUVO_TRY(request.executable, reader.nullable_text("executable"));
  ZUVO_TRY(request.profile, nested(reader, "profile", &read_package_profile_request));
  ZUVO_TRY(request.source, reader.text("source"));
  // The scope must be user or project, as listed in kScopes.
  ZUVO_TRY(request.scope,
           reader.variant<market_domain::install_plan::PackageScope>("scope", kScopes));
  ZUVO_TRY(request.confirmation, nested(reader, "confirmation", &read_remove_confirmation));
  return request;
}

Result<CompatibilityPolicy, RecordError> read_compatibility_policy(const nlohmann::json& value) {
  ZUVO_TRY(const RecordReader reader, RecordReader::open(value));
  // Only pi and platform are allowed, and both must be present as text.
  ZUVO_TRY_VOID(reader.refuse_unknown({"pi", "platform"}));
  CompatibilityPolicy policy;
  ZUVO_TRY(policy.pi, reader.text("pi"));
  ZUVO_TRY(policy.platform, reader.text("platform"));
  return policy;
}

}  // namespace zuvo::desktop_host::package
