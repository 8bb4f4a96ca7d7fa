/*
 * Builds the byte string that an install-plan signature covers: the fixed tag, then each field as
 * an eight-byte big-endian length followed by its bytes. Resources, risk and compatibility are
 * first serialised as compact JSON and then added the same way. The length prefixes keep adjacent
 * items from running into one another. Any JSON write failure, such as text that is not valid
 * UTF-8, aborts the whole build with InstallPlanError::Json.
 */
#include "zuvo/market_domain/signing_bytes.hpp"

#include <cstdint>

#include "zuvo/core/try.hpp"

namespace zuvo::market_domain::install_plan {

namespace {

using core::err;
using core::JsonWriteError;
using core::OrderedObjectWriter;
using core::Result;

// Each resource with its members in the signed order; an absent entry is left
// out rather than written as null, so "missing" and null sign alike.
Result<void, JsonWriteError> append_resources_json(const std::vector<SignedResource>& resources,
                                                   std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < resources.size(); ++i) {
    if (i > 0) out.push_back(',');
    const SignedResource& resource = resources[i];
    OrderedObjectWriter writer(out);
    writer.string("resourceType", resource.resource_type).string("name", resource.name);
    if (resource.entry) writer.string("entry", *resource.entry);
    writer.value("metadata", resource.metadata);
    // A write failure here, such as metadata text that is not valid UTF-8, stops at the first bad
    // resource.
    ZUVO_TRY_VOID(writer.finish());
  }
  out.push_back(']');
  return {};
}

Result<void, JsonWriteError> append_risk_json(const PlanRisk& risk, std::string& out) {
  OrderedObjectWriter writer(out);
  writer.string("level", to_word(risk.level))
      .string("summary", risk.summary)
      .string("disclosureDigest", risk.disclosure_digest);
  return writer.finish();
}

}  // namespace

void append(std::string& buffer, std::string_view bytes) {
  const auto length = static_cast<std::uint64_t>(bytes.size());
  // Most significant byte first. For example, a six-byte id such as "plan-1" is preceded by 00 00
  // 00 00 00 00 00 06.
  for (int shift = 56; shift >= 0; shift -= 8) {
    buffer.push_back(static_cast<char>((length >> shift) & 0xFF));
  }
  buffer.append(bytes);
}

Result<void, JsonWriteError> append_json(std::string& buffer, const nlohmann::json& value) {
  std::string json;
  ZUVO_TRY_VOID(core::append_json(value, json));
  append(buffer, json);
  return {};
}

Result<std::string, InstallPlanError> signing_bytes(const InstallPlan& plan) {
  std::string out(kSigningTag);
  append(out, plan.id);
  append(out, plan.plugin_id);
  append(out, plan.version);
  append(out, plan.source);
  append(out, plan.digest);
  append(out, to_word(plan.scope));
  append(out, plan.profile_id);

  // Resources and risk go to a scratch string and are then appended whole, because the length
  // prefix has to precede the content.
  std::string json;
  if (auto written = append_resources_json(plan.resources, json); !written) {
    return err(InstallPlanError::Json{written.error()});
  }
  append(out, json);

  // Cleared so that the risk JSON does not follow the resources text inside one item.
  json.clear();
  if (auto written = append_risk_json(plan.risk, json); !written) {
    return err(InstallPlanError::Json{written.error()});
  }
  append(out, json);

  if (auto written = append_json(out, plan.compatibility); !written) {
    return err(InstallPlanError::Json{written.error()});
  }
  append(out, plan.catalog_revision);
  // The expiry is written in UTC whatever offset the document used, so the "+08:00" and "Z" forms
  // of one moment sign alike.
  append(out, core::format_rfc3339(plan.expires_at));
  return out;
}

}  // namespace zuvo::market_domain::install_plan
