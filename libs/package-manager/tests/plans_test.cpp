/*
 * Tests that plan objects validate their inputs in a fixed order and report the first failure as a
 * PlanValidationError. InstallPlan and UpdatePlan check identifiers at creation and later answer
 * validate_for a profile and a time, testing the profile before expiry. UpdatePlan also compares
 * its previous and next sources, while RemovePlan checks only its profile id. Helpers build valid
 * sources, digests and times, so each case varies one input.
 */
#include "zuvo/package_manager/plans.hpp"

#include <gtest/gtest.h>

namespace zuvo::package_manager::plan {
namespace {

using E = PlanValidationError;

CanonicalSource source(std::string text) {
  auto parsed = CanonicalSource::parse(std::move(text));
  EXPECT_TRUE(parsed.ok());
  return std::move(parsed).value();
}

// Builds a digest of 64 copies of one character after the 'sha256:' prefix. 'a' and 'b' therefore
// give two distinct valid digests.
IntegrityDigest digest(char digit) {
  auto parsed = IntegrityDigest::parse("sha256:" + std::string(64, digit));
  EXPECT_TRUE(parsed.ok());
  return std::move(parsed).value();
}

// On a parse failure the test is marked failed and a default UtcDateTime is returned, so the case
// still runs.
core::UtcDateTime time(const char* text) {
  auto parsed = core::parse_rfc3339(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : core::UtcDateTime();
}

// The shared expiry for every plan here. Its fractional second lets a case land one nanosecond
// before it.
constexpr const char* kExpiry = "2026-12-12T14:30:00.5Z";

core::Result<InstallPlan, PlanValidationError> install_plan(std::string plan_id,
                                                            std::string profile_id) {
  return InstallPlan::create(std::move(plan_id), source("npm:tool@1.2.3"), digest('a'),
                             std::move(profile_id), digest('b'), RiskLevel::Medium, time(kExpiry),
                             PackageScope::Project);
}

UpdatePlanInput update_input(std::string previous, std::string next) {
  return UpdatePlanInput{"plan-1",
                         source(std::move(next)),
                         digest('a'),
                         "default",
                         digest('b'),
                         RiskLevel::Low,
                         time(kExpiry),
                         PackageScope::User,
                         source(std::move(previous))};
}

// The plan id is checked first, so with both ids bad only 'plan id' is reported. Across these
// tests, an empty id or one containing '/' or a space is refused.
TEST(InstallPlan, ChecksPlanIdThenProfileId) {
  auto plan = install_plan("plan-1", "default");
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->source().text(), "npm:tool@1.2.3");
  EXPECT_EQ(plan->scope(), PackageScope::Project);

  auto bad_both = install_plan("", "bad/profile");
  ASSERT_FALSE(bad_both.ok());
  EXPECT_EQ(bad_both.error(), E(E::InvalidIdentifier{"plan id"}));
  auto bad_profile = install_plan("plan-1", "bad/profile");
  ASSERT_FALSE(bad_profile.ok());
  EXPECT_EQ(bad_profile.error(), E(E::InvalidIdentifier{"profile id"}));
}

TEST(InstallPlan, ValidateForChecksProfileBeforeExpiry) {
  auto plan = install_plan("plan-1", "default");
  ASSERT_TRUE(plan.ok());
  struct Case {
    const char* name;
    const char* profile;
    const char* now;
    std::optional<PlanValidationError> expected;
  };
  // Expiry is exclusive: one nanosecond before passes, and a time equal to it is already Expired.
  // The +08:00 case names the same instant as kExpiry. Profiles compare case-sensitively, and a
  // mismatched profile is reported even when the time is also past expiry.
  const Case cases[] = {
      {"one_nanosecond_before", "default", "2026-12-12T14:30:00.499999999Z", std::nullopt},
      {"long_before", "default", "2026-12-12T14:00:00Z", std::nullopt},
      {"at_expiry", "default", "2026-12-12T22:30:00.500+08:00",
       E::Expired{"plan-1", time(kExpiry)}},
      {"after_expiry", "default", "2026-12-13T00:00:00Z", E::Expired{"plan-1", time(kExpiry)}},
      {"profile_differs_in_case_only", "Default", "2026-12-12T14:00:00Z",
       E::ProfileMismatch{"default", "Default"}},
      {"profile_tested_before_time", "other", "2027-01-01T00:00:00Z",
       E::ProfileMismatch{"default", "other"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = plan->validate_for(c.profile, time(c.now));
    if (!c.expected) {
      EXPECT_TRUE(result.ok());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.expected);
    }
  }
}

TEST(UpdatePlan, RefusesAnUnchangedSourceAndAChangeOfPackage) {
  struct Case {
    const char* name;
    const char* previous;
    const char* next;
    std::optional<PlanValidationError> expected;
  };
  // Only a new version or git reference of the same package is accepted. An identical source is
  // SourceUnchanged. A change of package name, of kind (npm to git) or of git owner case is
  // IdentityChanged.
  const Case cases[] = {
      {"new_version", "npm:@scope/tool@1.2.3", "npm:@scope/tool@1.3.0", std::nullopt},
      {"new_git_reference", "git:github.com/o/r@v1", "git:github.com/o/r@v2", std::nullopt},
      {"same_source", "npm:tool@1.2.3", "npm:tool@1.2.3", E::SourceUnchanged{}},
      {"other_npm_package", "npm:tool@1.2.3", "npm:other@1.3.0", E::IdentityChanged{}},
      {"npm_to_git", "npm:tool@1.2.3", "git:github.com/o/tool@main", E::IdentityChanged{}},
      {"owner_case_changed", "git:github.com/o/r@v1", "git:github.com/O/r@v2",
       E::IdentityChanged{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = UpdatePlan::create(update_input(c.previous, c.next));
    if (!c.expected) {
      ASSERT_TRUE(plan.ok());
      EXPECT_EQ(plan->previous_source().text(), c.previous);
      EXPECT_EQ(plan->source().text(), c.next);
    } else {
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error(), *c.expected);
    }
  }
}

TEST(UpdatePlan, ChecksIdentifiersBeforeSourcesAndValidatesLikeInstall) {
  // The sources are identical here, yet the empty profile id is what gets reported, so identifiers
  // are checked before the sources are compared.
  UpdatePlanInput input = update_input("npm:tool@1.2.3", "npm:tool@1.2.3");
  input.profile_id = "";
  auto refused = UpdatePlan::create(std::move(input));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), E(E::InvalidIdentifier{"profile id"}));

  auto plan = UpdatePlan::create(update_input("npm:tool@1.2.3", "npm:tool@2.0.0"));
  ASSERT_TRUE(plan.ok());
  // validate_for behaves as it does for InstallPlan: a second before expiry passes, and exactly at
  // expiry is Expired.
  EXPECT_TRUE(plan->validate_for("default", time("2026-12-12T14:29:59Z")).ok());
  auto expired = plan->validate_for("default", time(kExpiry));
  ASSERT_FALSE(expired.ok());
  EXPECT_EQ(expired.error(), E(E::Expired{"plan-1", time(kExpiry)}));
}

TEST(RemovePlan, ChecksOnlyTheProfileId) {
  auto plan = RemovePlan::create(source("npm:tool@1.2.3"), PackageScope::Project, "default");
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan->source().text(), "npm:tool@1.2.3");
  EXPECT_EQ(plan->scope(), PackageScope::Project);
  EXPECT_EQ(plan->profile_id(), "default");

  auto refused = RemovePlan::create(source("npm:tool@1.2.3"), PackageScope::User, "a b");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), E(E::InvalidIdentifier{"profile id"}));
}

}  // namespace
}  // namespace zuvo::package_manager::plan
