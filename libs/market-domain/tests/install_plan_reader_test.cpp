/*
 * Tests read_install_plan on the fixture document. One test checks that every member arrives as
 * written, and another that optional resource members and a null compatibility are allowed. A
 * table then applies a single change per case and compares the error kind the reader reports. It
 * covers unknown, missing and mistyped members at the top level and inside resources and risk.
 */
#include <functional>

#include <gtest/gtest.h>

#include "plan_fixture.hpp"
#include "zuvo/market_domain/install_plan.hpp"

namespace zuvo::market_domain::install_plan {
namespace {

using testing::base_plan_json;
using testing::read_plan;
using testing::sha256_text;

TEST(InstallPlanReader, ReadsEveryMemberOfAWellFormedDocument) {
  const InstallPlan plan = read_plan(base_plan_json());
  EXPECT_EQ(plan.id, "plan-1");
  EXPECT_EQ(plan.plugin_id, "demo.plugin");
  EXPECT_EQ(plan.version, "1.2.3");
  EXPECT_EQ(plan.source, "npm:@scope/tool@1.2.3");
  EXPECT_EQ(plan.digest, sha256_text('a'));
  EXPECT_EQ(plan.scope, PackageScope::Project);
  EXPECT_EQ(plan.profile_id, "default");
  ASSERT_EQ(plan.resources.size(), 1u);
  EXPECT_EQ(plan.resources[0].resource_type, "skill");
  EXPECT_EQ(plan.resources[0].name, "review");
  EXPECT_EQ(plan.resources[0].entry, "skills/review.md");
  // Metadata stays plain JSON, so its members are reached by key.
  EXPECT_EQ(plan.resources[0].metadata.at("b"), 1);
  EXPECT_EQ(plan.risk.level, PlanRiskLevel::Medium);
  EXPECT_EQ(plan.risk.summary, "reads files");
  EXPECT_EQ(plan.risk.disclosure_digest, sha256_text('b'));
  EXPECT_EQ(plan.compatibility.at("pi"), ">=1.0.0");
  EXPECT_EQ(plan.catalog_revision, "rev-7");
  // The document gives "+08:00". The reader stores UTC, so the hour moves back eight and the half
  // second is written with three digits.
  EXPECT_EQ(core::format_rfc3339(plan.expires_at), "2026-12-12T14:30:00.500+00:00");
  EXPECT_EQ(plan.signature, "ed25519:test-key:AAAA");
}

TEST(InstallPlanReader, ReadsOptionalResourceMembersAndNullCompatibility) {
  nlohmann::json document = base_plan_json();
  // The first resource leaves out entry and metadata, and the second gives both as null. Both must
  // read the same.
  document["resources"] = nlohmann::json::array({
      {{"resourceType", "skill"}, {"name", "a"}},
      {{"resourceType", "skill"}, {"name", "b"}, {"entry", nullptr}, {"metadata", nullptr}},
  });
  // A present but null compatibility is accepted; only a missing one is refused.
  document["compatibility"] = nullptr;
  const InstallPlan plan = read_plan(document);
  ASSERT_EQ(plan.resources.size(), 2u);
  for (const SignedResource& resource : plan.resources) {
    EXPECT_FALSE(resource.entry.has_value());
    EXPECT_TRUE(resource.metadata.is_null());
  }
  EXPECT_TRUE(plan.compatibility.is_null());
}

TEST(InstallPlanReader, RefusesDocumentsThatBreakAReadingRule) {
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    core::RecordErrorKind kind;
  };
  // Each row is one change and the error kind it must produce. An expiry that cannot be parsed
  // counts as WrongType, not as a kind of its own.
  const Case cases[] = {
      {"fourteenth_member", [](auto& d) { d["extra"] = 1; }, core::RecordErrorKind::UnknownMember},
      {"expires_at_missing", [](auto& d) { d.erase("expiresAt"); },
       core::RecordErrorKind::MissingMember},
      {"compatibility_missing", [](auto& d) { d.erase("compatibility"); },
       core::RecordErrorKind::MissingMember},
      {"signature_missing", [](auto& d) { d.erase("signature"); },
       core::RecordErrorKind::MissingMember},
      {"scope_capitalised", [](auto& d) { d["scope"] = "User"; },
       core::RecordErrorKind::UnknownVariant},
      {"risk_level_unknown", [](auto& d) { d["risk"]["level"] = "severe"; },
       core::RecordErrorKind::UnknownVariant},
      {"unknown_member_in_resource", [](auto& d) { d["resources"][0]["path"] = "x"; },
       core::RecordErrorKind::UnknownMember},
      {"resource_without_name", [](auto& d) { d["resources"][0].erase("name"); },
       core::RecordErrorKind::MissingMember},
      {"unknown_member_in_risk", [](auto& d) { d["risk"]["score"] = 3; },
       core::RecordErrorKind::UnknownMember},
      {"risk_without_summary", [](auto& d) { d["risk"].erase("summary"); },
       core::RecordErrorKind::MissingMember},
      {"id_is_number", [](auto& d) { d["id"] = 7; }, core::RecordErrorKind::WrongType},
      {"version_is_null", [](auto& d) { d["version"] = nullptr; },
       core::RecordErrorKind::WrongType},
      {"resources_is_object", [](auto& d) { d["resources"] = nlohmann::json::object(); },
       core::RecordErrorKind::WrongType},
      {"resource_is_string", [](auto& d) { d["resources"][0] = "skill"; },
       core::RecordErrorKind::NotAnObject},
      {"entry_is_number", [](auto& d) { d["resources"][0]["entry"] = 1; },
       core::RecordErrorKind::WrongType},
      {"risk_is_array", [](auto& d) { d["risk"] = nlohmann::json::array(); },
       core::RecordErrorKind::NotAnObject},
      {"expiry_without_offset", [](auto& d) { d["expiresAt"] = "2026-12-12T14:30:00"; },
       core::RecordErrorKind::WrongType},
      {"expiry_not_a_date", [](auto& d) { d["expiresAt"] = "tomorrow"; },
       core::RecordErrorKind::WrongType},
      {"document_is_array", [](auto& d) { d = nlohmann::json::array(); },
       core::RecordErrorKind::NotAnObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy of the fixture, so exactly one rule is broken per case.
    nlohmann::json document = base_plan_json();
    c.change(document);
    auto plan = read_install_plan(document);
    ASSERT_FALSE(plan.ok());
    // The reader's message is printed only when the kind differs, to show which check fired.
    EXPECT_EQ(plan.error().kind, c.kind) << plan.error().message;
  }
}

}  // namespace
}  // namespace zuvo::market_domain::install_plan
