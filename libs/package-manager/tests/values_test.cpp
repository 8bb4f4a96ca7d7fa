/*
 * Table tests for the plan's value checks: IntegrityDigest::parse, validate_identifier,
 * PiProfile::create and PiProfile::shared. Each row runs under SCOPED_TRACE. An accepted value
 * must hand back its text or fields unchanged, and a rejected one must yield exactly one
 * PlanValidationError alternative. Rows that break several rules at once fix the order in which
 * the profile checks run.
 */
#include <gtest/gtest.h>

#include "zuvo/package_manager/identifier.hpp"
#include "zuvo/package_manager/integrity_digest.hpp"
#include "zuvo/package_manager/pi_profile.hpp"

namespace zuvo::package_manager::plan {
namespace {

using E = PlanValidationError;

// Only "sha256:" with 64 or "sha512:" with 128 lower-case hex digits pass. The digit count must
// match the algorithm, and every rejection is the same InvalidDigest with no detail.
TEST(IntegrityDigest, AcceptsLowerCaseSha256AndSha512Only) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"sha256", "sha256:" + std::string(64, 'f'), true},
      {"sha256_mixed_digits", "sha256:0123456789abcdef" + std::string(48, '0'), true},
      {"sha512", "sha512:" + std::string(128, 'a'), true},
      {"sha256_upper_case", "sha256:" + std::string(64, 'F'), false},
      {"sha256_63_digits", "sha256:" + std::string(63, 'a'), false},
      {"sha256_65_digits", "sha256:" + std::string(65, 'a'), false},
      {"sha256_with_128_digits", "sha256:" + std::string(128, 'a'), false},
      {"sha512_with_64_digits", "sha512:" + std::string(64, 'a'), false},
      {"non_hex_letter", "sha256:" + std::string(63, 'a') + "g", false},
      {"upper_case_prefix", "SHA256:" + std::string(64, 'a'), false},
      {"other_algorithm", "sha384:" + std::string(96, 'a'), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto digest = IntegrityDigest::parse(c.text);
    EXPECT_EQ(digest.ok(), c.accepted);
    if (digest.ok()) {
      // An accepted digest keeps its input text unchanged.
      EXPECT_EQ(digest->text(), c.text);
    } else {
      EXPECT_EQ(digest.error(), E(E::InvalidDigest{}));
    }
  }
}

TEST(ValidateIdentifier, AcceptsShortAsciiNamesAndCarriesTheLabel) {
  struct Case {
    const char* name;
    std::string value;
    bool accepted;
  };
  // 128 bytes is the longest accepted identifier. The NUL row passes an explicit length of 3 so
  // the byte after the NUL stays in the string.
  const Case cases[] = {
      {"letters_digits_marks", "Plan_1.2-x", true},
      {"128_bytes", std::string(128, 'a'), true},
      {"129_bytes", std::string(129, 'a'), false},
      {"empty", "", false},
      {"slash", "a/b", false},
      {"space", "a b", false},
      {"colon", "a:b", false},
      {"non_ascii", "pl\xc3\xa4n", false},
      {"nul_byte", std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validate_identifier("plan id", c.value);
    EXPECT_EQ(result.ok(), c.accepted);
    if (!result.ok()) {
      // The error carries the label the caller passed in, not the rejected value.
      EXPECT_EQ(result.error(), E(E::InvalidIdentifier{"plan id"}));
    }
  }
}

TEST(PiProfile, ChecksIdThenConfigDirectoryThenWorkingDirectory) {
  struct Case {
    const char* name;
    std::string id;
    std::string config;
    std::string working;
    std::optional<PlanValidationError> expected;
  };
  // In bad_id_first all three fields are bad but only the id is reported. In
  // relative_config_before_working both paths are relative and the config directory is reported.
  // An empty config path counts as not absolute.
  const Case cases[] = {
      {"valid", "isolated-1", "/profiles/a", "/work/project", std::nullopt},
      {"bad_id_first", "bad id", "relative", "relative", E::InvalidIdentifier{"profile id"}},
      {"relative_config_before_working", "p", "profiles/a", "relative",
       E::PathNotAbsolute{"config directory"}},
      {"empty_config", "p", "", "/work", E::PathNotAbsolute{"config directory"}},
      {"relative_working", "p", "/profiles/a", "./work", E::PathNotAbsolute{"working directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fourth argument true must come back from no_approve().
    auto profile = PiProfile::create(c.id, c.config, c.working, true);
    if (!c.expected) {
      ASSERT_TRUE(profile.ok());
      EXPECT_EQ(profile->id(), c.id);
      EXPECT_EQ(profile->config_directory(), std::filesystem::path(c.config));
      EXPECT_EQ(profile->working_directory(), std::filesystem::path(c.working));
      EXPECT_TRUE(profile->no_approve());
    } else {
      ASSERT_FALSE(profile.ok());
      EXPECT_EQ(profile.error(), *c.expected);
    }
  }
}

TEST(PiProfile, SharedProfileHasNoConfigDirectory) {
  auto shared = PiProfile::shared("shared", "/work/project", false);
  ASSERT_TRUE(shared.ok());
  EXPECT_FALSE(shared->config_directory().has_value());
  EXPECT_FALSE(shared->no_approve());

  // Both the id and the path are bad here; the id error wins, as in create.
  auto bad_id = PiProfile::shared("", "relative", false);
  ASSERT_FALSE(bad_id.ok());
  EXPECT_EQ(bad_id.error(), E(E::InvalidIdentifier{"profile id"}));
  auto relative = PiProfile::shared("shared", "work", false);
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), E(E::PathNotAbsolute{"working directory"}));
}

}  // namespace
}  // namespace zuvo::package_manager::plan
