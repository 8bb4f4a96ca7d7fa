#include "zuvo/desktop_host/package/package_requests.hpp"

#include <array>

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
  auto value = reader.member(name);
  if (!value.ok()) return err(std::move(value).error());
  auto record = read(**value);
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
  if (reader.presence(name) != core::Presence::Present) return std::optional<bool>();
  auto value = reader.boolean(name);
  if (!value.ok()) return err(std::move(value).error());
  return std::optional<bool>(*value);
}

constexpr std::array<core::VariantName<PackageProfileRequest::Kind>, 2> kProfileKinds = {{
    {"shared", PackageProfileRequest::Kind::Shared},
    {"isolated", PackageProfileRequest::Kind::Isolated},
}};

constexpr std::array<core::VariantName<market_domain::install_plan::PackageScope>, 2> kScopes = {{
    {"user", market_domain::install_plan::PackageScope::User},
    {"project", market_domain::install_plan::PackageScope::Project},
}};

// The signed plan is read by the document's own reader.
Result<market_domain::install_plan::InstallPlan, RecordError> read_plan(const nlohmann::json& v) {
  return market_domain::install_plan::read_install_plan(v);
}

#define ZUVO_TRY_ASSIGN(target, expression)            \
  do {                                                 \
    auto zuvo_value = (expression);                    \
    if (!zuvo_value.ok()) return err(std::move(zuvo_value).error()); \
    (target) = std::move(zuvo_value).value();          \
  } while (false)

}  // namespace

Result<PackageProfileRequest, RecordError> read_package_profile_request(
    const nlohmann::json& value) {
  auto opened = RecordReader::open(value);
  if (!opened.ok()) return err(std::move(opened).error());
  const RecordReader& reader = *opened;
  PackageProfileRequest request;
  ZUVO_TRY_ASSIGN(request.kind, reader.variant<PackageProfileRequest::Kind>("kind", kProfileKinds));
  const bool isolated = request.kind == PackageProfileRequest::Kind::Isolated;
  if (isolated) {
    if (auto known = reader.refuse_unknown(
            {"kind", "id", "working_directory", "profile_directory", "project_trusted"});
        !known.ok()) {
      return err(std::move(known).error());
    }
  } else if (auto known = reader.refuse_unknown({"kind", "id", "working_directory", "project_trusted"});
             !known.ok()) {
    return err(std::move(known).error());
  }
  ZUVO_TRY_ASSIGN(request.id, reader.text("id"));
  ZUVO_TRY_ASSIGN(request.working_directory, reader.text("working_directory"));
  if (isolated) ZUVO_TRY_ASSIGN(request.profile_directory, reader.text("profile_directory"));
  std::optional<bool> trusted;
  ZUVO_TRY_ASSIGN(trusted, nullable_boolean(reader, "project_trusted"));
  request.project_trusted = trusted.value_or(false);
  return request;
}

Result<PackageConfirmation, RecordError> read_package_confirmation(const nlohmann::json& value) {
  auto opened = RecordReader::open(value);
  if (!opened.ok()) return err(std::move(opened).error());
  const RecordReader& reader = *opened;
  if (auto known = reader.refuse_unknown(
          {"planId", "source", "digest", "disclosureDigest", "previousSource", "accepted"});
      !known.ok()) {
    return err(std::move(known).error());
  }
  PackageConfirmation confirmation;
  ZUVO_TRY_ASSIGN(confirmation.plan_id, reader.text("planId"));
  ZUVO_TRY_ASSIGN(confirmation.source, reader.text("source"));
  ZUVO_TRY_ASSIGN(confirmation.digest, reader.text("digest"));
  ZUVO_TRY_ASSIGN(confirmation.disclosure_digest, reader.text("disclosureDigest"));
  ZUVO_TRY_ASSIGN(confirmation.previous_source, reader.nullable_text("previousSource"));
  ZUVO_TRY_ASSIGN(confirmation.accepted, reader.boolean("accepted"));
  return confirmation;
}

Result<RemoveConfirmation, RecordError> read_remove_confirmation(const nlohmann::json& value) {
  auto opened = RecordReader::open(value);
  if (!opened.ok()) return err(std::move(opened).error());
  const RecordReader& reader = *opened;
  if (auto known = reader.refuse_unknown({"profileId", "source", "confirmed"}); !known.ok()) {
    return err(std::move(known).error());
  }
  RemoveConfirmation confirmation;
  ZUVO_TRY_ASSIGN(confirmation.profile_id, reader.text("profileId"));
  ZUVO_TRY_ASSIGN(confirmation.source, reader.text("source"));
  ZUVO_TRY_ASSIGN(confirmation.confirmed, reader.boolean("confirmed"));
  return confirmation;
}

Result<PackageReconcileRequest, RecordError> read_package_reconcile_request(
    const nlohmann::json& value) {
  auto opened = RecordReader::open(value);
  if (!opened.ok()) return err(std::move(opened).error());
  const RecordReader& reader = *opened;
  if (auto known = reader.refuse_unknown({"executable", "profile"}); !known.ok()) {
    return err(std::move(known).error());
  }
  PackageReconcileRequest request;
  ZUVO_TRY_ASSIGN(request.executable, reader.nullable_text("executable"));
  ZUVO_TRY_ASSIGN(request.profile, nested(reader, "profile", &read_package_profile_request));
  return request;
}

Result<PackageInstallRequest, RecordError> read_package_install_request(
    const nlohmann::json& value) {
  auto opened = RecordReader::open(value);
  if (!opened.ok()) return err(std::move(opened).error());
  const RecordReader& reader = *opened;
  if (auto known = reader.refuse_unknown({"executable", "profile", "plan", "confirmation"});
      !known.ok()) {
    return err(std::move(known).error());
  }
  PackageInstallRequest request;
  ZUVO_TRY_ASSIGN(request.executable, reader.nullable_text("executable"));
  ZUVO_TRY_ASSIGN(request.profile, nested(reader, "profile", &read_package_profile_request));
  ZUVO_TRY_ASSIGN(request.plan, nested(reader, "plan", &read_plan));
  ZUVO_TRY_ASSIGN(request.confirmation, nested(reader, "confirmation", &read_package_confirmation));
  return request;
}

Result<PackageUpdateRequest, RecordError> read_package_update_request(
    const nlohmann::json& value) {
  auto opened = RecordReader::open(value);
  if (!opened.ok()) return err(std::move(opened).error());
  const RecordReader& reader = *opened;
  if (auto known = reader.refuse_unknown(
          {"executable", "profile", "previousSource", "plan", "confirmation"});
      !known.ok()) {
    return err(std::move(known).error());
  }
  PackageUpdateRequest request;
  ZUVO_TRY_ASSIGN(request.executable, reader.nullable_text("executable"));
  ZUVO_TRY_ASSIGN(request.profile, nested(reader, "profile", &read_package_profile_request));
  ZUVO_TRY_ASSIGN(request.previous_source, reader.text("previousSource"));
  ZUVO_TRY_ASSIGN(request.plan, nested(reader, "plan", &read_plan));
  ZUVO_TRY_ASSIGN(request.confirmation, nested(reader, "confirmation", &read_package_confirmation));
  return request;
}

Result<PackageRemoveRequest, RecordError> read_package_remove_request(
    const nlohmann::json& value) {
  auto opened = RecordReader::open(value);
  if (!opened.ok()) return err(std::move(opened).error());
  const RecordReader& reader = *opened;
  if (auto known =
          reader.refuse_unknown({"executable", "profile", "source", "scope", "confirmation"});
      !known.ok()) {
    return err(std::move(known).error());
  }
  PackageRemoveRequest request;
  ZUVO_TRY_ASSIGN(request.executable, reader.nullable_text("executable"));
  ZUVO_TRY_ASSIGN(request.profile, nested(reader, "profile", &read_package_profile_request));
  ZUVO_TRY_ASSIGN(request.source, reader.text("source"));
  ZUVO_TRY_ASSIGN(request.scope,
                  reader.variant<market_domain::install_plan::PackageScope>("scope", kScopes));
  ZUVO_TRY_ASSIGN(request.confirmation, nested(reader, "confirmation", &read_remove_confirmation));
  return request;
}

Result<CompatibilityPolicy, RecordError> read_compatibility_policy(const nlohmann::json& value) {
  auto opened = RecordReader::open(value);
  if (!opened.ok()) return err(std::move(opened).error());
  const RecordReader& reader = *opened;
  if (auto known = reader.refuse_unknown({"pi", "platform"}); !known.ok()) {
    return err(std::move(known).error());
  }
  CompatibilityPolicy policy;
  ZUVO_TRY_ASSIGN(policy.pi, reader.text("pi"));
  ZUVO_TRY_ASSIGN(policy.platform, reader.text("platform"));
  return policy;
}

#undef ZUVO_TRY_ASSIGN

}  // namespace zuvo::desktop_host::package
