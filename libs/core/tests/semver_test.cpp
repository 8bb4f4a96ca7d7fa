/*
 * Tests the semantic-version code: strict parsing and printing of `Version`, the error kind for
 * each refused text, precedence ordering, matching of comma-joined `VersionReq` comparators, and
 * pulling a version out of free text with `extract_pi_version`. Each test walks a table of cases
 * under `SCOPED_TRACE`, so a failure names the case that broke.
 */
#include "zuvo/core/semver.hpp"

#include <gtest/gtest.h>

namespace zuvo::core {
namespace {

// Records a non-fatal failure that names the text, then returns a default `Version` so the
// caller's comparison still runs instead of dereferencing a failed result.
Version version(std::string_view text) {
  auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Version{};
}

// Every accepted text must print back byte for byte. So parsing keeps leading zeros in build
// identifiers, hyphens inside identifiers ("1.0.0--" has the pre-release identifier "-"), and the
// largest 64-bit value as major.
TEST(Semver, ParsesStrictVersionsAndPrintsThemBackUnchanged) {
  const char* texts[] = {
      "0.0.0",
      "1.2.3",
      "10.20.30",
      "1.0.0-rc.1",
      "1.0.0+build.7",
      "1.0.0-alpha.beta-1.0+exp.sha.5114f85",
      "1.0.0+001",  // build identifiers may keep leading zeros
      "1.0.0-0A.is.legal",
      "1.0.0--",
      "18446744073709551615.0.0",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto parsed = Version::parse(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->to_string(), text);
  }
  // Pre-release identifiers come after '-' and end at '+'; build identifiers follow '+'. Both are
  // split on dots into separate strings.
  Version v = version("1.2.3-alpha.1+b.2");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.patch, 3u);
  EXPECT_EQ(v.pre_release, (std::vector<std::string>{"alpha", "1"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"b", "2"}));
}

// Each case pins one `SemverError` kind, so changing which check fires first changes the result.
// "18446744073709551616" is one past the 64-bit maximum and must give `NumberTooLarge`, not wrap
// around.
TEST(Semver, RefusesVersionsOutsideTheGrammar) {
  struct Case {
    const char* name;
    const char* text;
    SemverError error;
  };
  const Case cases[] = {
      {"empty", "", SemverError::Empty},
      {"missing_patch", "1.2", SemverError::UnexpectedCharacter},
      {"leading_v", "v1.2.3", SemverError::UnexpectedCharacter},
      {"leading_zero_major", "01.2.3", SemverError::LeadingZero},
      {"leading_zero_patch", "1.2.03", SemverError::LeadingZero},
      {"leading_zero_numeric_pre_release", "1.2.3-01", SemverError::LeadingZero},
      {"empty_pre_release", "1.2.3-", SemverError::EmptyIdentifier},
      {"empty_pre_release_identifier", "1.2.3-a..b", SemverError::EmptyIdentifier},
      {"empty_build", "1.2.3+", SemverError::EmptyIdentifier},
      {"four_parts", "1.2.3.4", SemverError::UnexpectedCharacter},
      {"surrounding_space", " 1.2.3", SemverError::UnexpectedCharacter},
      {"trailing_space", "1.2.3 ", SemverError::UnexpectedCharacter},
      {"underscore", "1.2.3-a_b", SemverError::UnexpectedCharacter},
      {"major_past_64_bits", "18446744073709551616.0.0", SemverError::NumberTooLarge},
      {"negative", "-1.2.3", SemverError::UnexpectedCharacter},
      {"non_ascii_digit", "1.2.\xd9\xa3", SemverError::UnexpectedCharacter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = Version::parse(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// The table encodes the precedence rules. A shorter identifier list with an equal prefix ranks
// lower (alpha < alpha.1). Numeric identifiers rank below alphanumeric ones (alpha.1 < alpha.beta)
// and compare as numbers (beta.2 < beta.11). A pre-release ranks below its release.
TEST(Semver, PrecedenceFollowsTheSemverOrder) {
  // Each version ranks strictly below the next one.
  const char* ordered[] = {
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1",
      "1.2.3-alpha",
      "1.2.3",
      "1.10.0",
      "2.0.0-99999999999999999999999",
      "2.0.0-100000000000000000000000",
      "2.0.0",
  };
  // Each adjacent pair is checked in both directions, so a comparison that returned `less` for
  // everything would still fail.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
    EXPECT_EQ(compare_precedence(version(ordered[i]), version(ordered[i + 1])),
              std::weak_ordering::less);
    EXPECT_EQ(compare_precedence(version(ordered[i + 1]), version(ordered[i])),
              std::weak_ordering::greater);
  }
  // Build metadata is ignored by `compare_precedence` but not by `==`, so the two differ only in
  // equality.
  EXPECT_EQ(compare_precedence(version("1.0.0+a"), version("1.0.0+b")),
            std::weak_ordering::equivalent);
  EXPECT_NE(version("1.0.0+a"), version("1.0.0+b"));
}

// A bare version acts as caret. Caret stays inside the leftmost non-zero part: ^0.2.3 stays in
// 0.2.x, and ^0.0.3 admits only 0.0.3. A partial operand covers all omitted parts: ">1.2" refuses
// 1.2.9, and "<=1.2" admits it. A pre-release version matches only if some comparator names a
// pre-release on the same major.minor.patch. For example, in ">=1.0.0, <1.2.0-rc.1" the second
// comparator admits 1.2.0-beta.
TEST(Semver, RequirementsMatchComparatorRules) {
  struct Case {
    const char* name;
    const char* requirement;
    const char* version;
    bool matches;
  };
  const Case cases[] = {
      {"bare_means_caret", "1.2.3", "1.9.0", true},
      {"bare_means_caret_not_next_major", "1.2.3", "2.0.0", false},
      {"caret_below", "^1.2.3", "1.2.2", false},
      {"caret_zero_minor_stays_in_minor", "^0.2.3", "0.3.0", false},
      {"caret_zero_minor_patch_above", "^0.2.3", "0.2.9", true},
      {"caret_zero_zero_exact", "^0.0.3", "0.0.4", false},
      {"caret_zero_zero_partial", "^0.0", "0.0.7", true},
      {"caret_zero_zero_partial_next_minor", "^0.0", "0.1.0", false},
      {"caret_major_only", "^1", "1.99.0", true},
      {"exact", "=1.2.3", "1.2.3", true},
      {"exact_other_patch", "=1.2.3", "1.2.4", false},
      {"exact_partial", "=1.2", "1.2.9", true},
      {"exact_ignores_build", "=1.2.3", "1.2.3+7", true},
      {"greater", ">1.2.3", "1.2.4", true},
      {"greater_equal_fails", ">1.2.3", "1.2.3", false},
      {"greater_partial_skips_minor", ">1.2", "1.2.9", false},
      {"greater_partial_next_minor", ">1.2", "1.3.0", true},
      {"at_least", ">=1.0.0", "1.4.2", true},
      {"at_least_below", ">=1.0.0", "0.9.9", false},
      {"less", "<2.0.0", "1.99.99", true},
      {"less_partial", "<2", "2.0.0", false},
      {"less_equal_partial", "<=1.2", "1.2.99", true},
      {"less_equal_partial_next", "<=1.2", "1.3.0", false},
      {"tilde_patch_range", "~1.2.3", "1.2.9", true},
      {"tilde_next_minor", "~1.2.3", "1.3.0", false},
      {"tilde_major_only", "~1", "1.5.0", true},
      {"wildcard_star", "*", "7.0.0", true},
      {"wildcard_minor", "1.*", "1.5.0", true},
      {"wildcard_minor_other_major", "1.x", "2.0.0", false},
      {"wildcard_patch", "1.2.X", "1.2.7", true},
      {"wildcard_patch_other_minor", "1.2.*", "1.3.0", false},
      {"operator_wildcard_is_partial", ">=1.2.*", "1.5.0", true},
      {"range", ">=1.2, <1.5", "1.4.9", true},
      {"range_upper", ">=1.2, <1.5", "1.5.0", false},
      {"range_spaced", " >= 1.2 ,< 1.5 ", "1.2.0", true},
      {"star_refuses_pre_release", "*", "1.0.0-alpha", false},
      {"pre_release_needs_named_pre_release", ">=1.0.0", "1.2.0-alpha", false},
      {"pre_release_same_triple", ">=1.2.0-alpha", "1.2.0-beta", true},
      {"pre_release_other_triple", ">=1.2.0-alpha", "1.3.0-beta", false},
      {"pre_release_release_of_same_triple", ">=1.2.0-alpha", "1.2.0", true},
      {"pre_release_below_named", ">=1.2.0-beta", "1.2.0-alpha", false},
      {"pre_release_allowed_by_second_comparator", ">=1.0.0, <1.2.0-rc.1", "1.2.0-beta", true},
      {"caret_pre_release", "^1.2.3-rc.1", "1.2.3-rc.2", true},
      {"caret_pre_release_later_triple", "^1.2.3-rc.1", "1.2.4-rc.1", false},
  };
  // `ASSERT_TRUE` ends the current case when a requirement fails to parse, so `matches` is never
  // called on an error result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = VersionReq::parse(c.requirement);
    ASSERT_TRUE(req.ok());
    EXPECT_EQ(req->matches(version(c.version)), c.matches);
  }
}

// Refused forms include comparators separated only by a space, "=>", a number after a wildcard,
// "*" combined with another comparator, hyphen ranges, and empty comparators around or between
// commas.
TEST(Semver, RefusesMalformedRequirements) {
  const char* texts[] = {
      "",      "   ",        ">=",          "1.2.3.4",        "v1.2.3",
      "01.2",  ">=1.2 <1.5", "1.2,",        ",1.2",           "=>1.2",
      "1.*.3", "*.1",        "*, >=1",      "1.2.3-",         "1.2.3-01",
      "1.-1",  "a.b.c",      ">=1.2.3 - 2", "1.2.3 ,, 1.2.4",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(VersionReq::parse(text).ok());
  }
}

// Words are split on ASCII and Unicode white space, every leading 'v' is stripped, and the last
// word that parses as a full version wins. "1.4.2 (build 7)" gives 1.4.2 because "(build" and "7)"
// are not versions. A two-part word such as "1.4" never counts.
TEST(Semver, ExtractsThePiVersionFromTheLastVersionWord) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // nullptr: no version
  };
  const Case cases[] = {
      {"prefixed_by_name", "pi 1.4.2", "1.4.2"},
      {"trailing_words_skipped", "1.4.2 (build 7)", "1.4.2"},
      {"every_leading_v_removed", "vv2.0.0", "2.0.0"},
      {"last_version_wins", "1.0.0 upgraded to 1.1.0", "1.1.0"},
      {"pre_release_kept", "pi v1.0.0-rc.1", "1.0.0-rc.1"},
      {"tabs_and_line_ends", "pi\t1.4.2\r\n", "1.4.2"},
      {"no_break_space_separates",
       "pi\xc2\xa0"
       "1.4.2",
       "1.4.2"},
      {"ideographic_space_separates",
       "\xe7\x89\x88\xe6\x9c\xac\xe3\x80\x80"
       "3.0.1",
       "3.0.1"},
      {"no_version_word", "pi version unknown", nullptr},
      {"partial_version", "pi 1.4", nullptr},
      {"v_only", "v", nullptr},
      {"empty", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = extract_pi_version(c.text);
    // A null expectation means no word in the text yielded a version.
    if (c.expected == nullptr) {
      EXPECT_FALSE(found.has_value());
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->to_string(), c.expected);
    }
  }
}

}  // namespace
}  // namespace zuvo::core
