/*
 * Tests PlanVerifier end to end with a freshly generated key registered as "test-key". A valid
 * attempt is the fixture plan signed with that key and checked 300 seconds before it expires. Each
 * test changes one thing and compares the exact error it gets. Tables cover each check's
 * boundaries and the order of the checks, and a walk-through mends one fault after another.
 * Further tests cover signature text parsing, tamper detection, reordered documents and signatures
 * that a lenient Ed25519 check would take.
 */
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "plan_fixture.hpp"
#include "zuvo/core/json_reader.hpp"
#include "zuvo/market_domain/plan_verifier.hpp"

namespace zuvo::market_domain::install_plan {
namespace {

using testing::base_plan_json;
using testing::encode_base64url;
using testing::KeyPair;
using testing::read_plan;

// Moves a time by seconds and nanoseconds, carrying so that nanos stay within 0..999,999,999. From
// .5 s, a shift of -1 ns gives .499999999; from 0 ns, it borrows one second.
core::UtcDateTime shifted(const core::UtcDateTime& time, std::int64_t seconds,
                          std::int64_t nanos = 0) {
  std::int64_t s = time.unix_seconds() + seconds;
  std::int64_t n = static_cast<std::int64_t>(time.nanos()) + nanos;
  while (n < 0) {
    n += 1'000'000'000;
    --s;
  }
  while (n >= 1'000'000'000) {
    n -= 1'000'000'000;
    ++s;
  }
  // If the shifted time lies outside what UtcDateTime can hold, the test fails and a
  // default-constructed time is returned.
  auto result = core::UtcDateTime::from_unix(s, static_cast<std::uint32_t>(n));
  EXPECT_TRUE(result.ok());
  return result.ok() ? *result : core::UtcDateTime();
}

// One plan to verify: the document as read, the profile the request targets
// and the moment of the check.
struct Attempt {
  // The plan as read from the fixture, which each test then changes.
  InstallPlan plan;
  std::string expected_profile = "default";
  core::UtcDateTime now;
};

class PlanVerifierTest : public ::testing::Test {
 protected:
  // key_ is declared before verifier_, so it is built first and its public key exists when the
  // verifier's map is made. Swapping the two declarations would read an unbuilt key.
  PlanVerifierTest() : key_(KeyPair::generate()), verifier_({{"test-key", key_.public_key}}) {}

  // A valid attempt: signed with the registered key, five minutes before expiry.
  Attempt valid_attempt() const {
    Attempt attempt;
    attempt.plan = read_plan(base_plan_json());
    attempt.plan.signature = key_.sign(attempt.plan);
    // 300 seconds before expiry lies inside the 900-second window, leaving room on either side.
    attempt.now = shifted(attempt.plan.expires_at, -300);
    return attempt;
  }

  core::Result<void, InstallPlanError> verify(const Attempt& attempt) const {
    return verifier_.verify(attempt.plan, attempt.expected_profile, attempt.now);
  }

  // Returns only the Base64 part. On malformed signature text it fails the test and returns an
  // empty string.
  std::string encoded_signature(const InstallPlan& plan) const {
    auto parts = parse_signature(plan.signature);
    EXPECT_TRUE(parts.ok());
    return parts.ok() ? parts->encoded_signature : std::string();
  }

  KeyPair key_;
  PlanVerifier verifier_;
};

TEST_F(PlanVerifierTest, AcceptsAFreshPlanSignedWithARegisteredKey) {
  EXPECT_TRUE(verify(valid_attempt()).ok());
}

TEST_F(PlanVerifierTest, ReportsTheFirstFailingCheckInOrder) {
  using E = InstallPlanError;
  struct Case {
    const char* name;
    std::function<void(Attempt&)> change;
    // Sign the changed plan again, so that only the check under test can refuse it.
    bool resign;
    std::optional<InstallPlanError> expected;  // nullopt: accepted
  };
  const std::string s = "sha256:";
  // Boundaries to note: 128 identifier bytes pass and 129 fail. A version that parses but is not
  // canonical passes, while an npm source needs its version to print back unchanged. An upper-case
  // npm name and an empty git path part both pass this looser check. Exactly 900 seconds passes,
  // and one nanosecond more fails.
  const Case cases[] = {
      {"id_129_bytes", [](Attempt& a) { a.plan.id = std::string(129, 'i'); }, true,
       E::InvalidField{"id"}},
      {"id_128_bytes", [](Attempt& a) { a.plan.id = std::string(128, 'i'); }, true, std::nullopt},
      {"id_with_slash", [](Attempt& a) { a.plan.id = "plan/1"; }, true, E::InvalidField{"id"}},
      {"plugin_id_with_space", [](Attempt& a) { a.plan.plugin_id = "demo plugin"; }, true,
       E::InvalidField{"pluginId"}},
      {"profile_id_empty", [](Attempt& a) { a.plan.profile_id = ""; }, true,
       E::InvalidField{"profileId"}},
      {"catalog_revision_empty", [](Attempt& a) { a.plan.catalog_revision = ""; }, true,
       E::InvalidField{"catalogRevision"}},
      {"id_checked_before_catalog_revision",
       [](Attempt& a) {
         // Both identifiers are empty, and id is checked first, so its error is the one reported.
         a.plan.catalog_revision = "";
         a.plan.id = "";
       },
       true, E::InvalidField{"id"}},
      {"version_missing_patch", [](Attempt& a) { a.plan.version = "1.2"; }, true,
       E::InvalidField{"version/resources"}},
      {"version_non_canonical_allowed_here", [](Attempt& a) { a.plan.version = "1.2.3+007"; }, true,
       std::nullopt},
      {"resources_empty", [](Attempt& a) { a.plan.resources.clear(); }, true,
       E::InvalidField{"version/resources"}},
      {"npm_version_missing_patch", [](Attempt& a) { a.plan.source = "npm:tool@1.2"; }, true,
       E::InvalidField{"source"}},
      {"npm_version_not_canonical", [](Attempt& a) { a.plan.source = "npm:tool@v1.2.3"; }, true,
       E::InvalidField{"source"}},
      {"npm_name_with_space", [](Attempt& a) { a.plan.source = "npm:my tool@1.2.3"; }, true,
       E::InvalidField{"source"}},
      {"npm_name_with_ideographic_space",
       [](Attempt& a) { a.plan.source = "npm:my\xe3\x80\x80tool@1.2.3"; }, true,
       E::InvalidField{"source"}},
      {"npm_without_at", [](Attempt& a) { a.plan.source = "npm:tool"; }, true,
       E::InvalidField{"source"}},
      {"npm_empty_name", [](Attempt& a) { a.plan.source = "npm:@1.2.3"; }, true,
       E::InvalidField{"source"}},
      {"npm_name_long_option", [](Attempt& a) { a.plan.source = "npm:--global@1.0.0"; }, true,
       E::InvalidField{"source"}},
      {"npm_name_short_option", [](Attempt& a) { a.plan.source = "npm:-g@1.0.0"; }, true,
       E::InvalidField{"source"}},
      {"npm_scope_leading_dash", [](Attempt& a) { a.plan.source = "npm:@-g/tool@1.0.0"; }, true,
       E::InvalidField{"source"}},
      {"npm_upper_case_name_passes_here", [](Attempt& a) { a.plan.source = "npm:Tool@1.2.3"; },
       true, std::nullopt},
      {"git_location_without_dot", [](Attempt& a) { a.plan.source = "git:host/owner/repo@main"; },
       true, E::InvalidField{"source"}},
      {"git_reference_with_dots", [](Attempt& a) { a.plan.source = "git:github.com/o/r@a..b"; },
       true, E::InvalidField{"source"}},
      {"git_reference_with_star", [](Attempt& a) { a.plan.source = "git:github.com/o/r@v*"; }, true,
       E::InvalidField{"source"}},
      {"git_three_slashes", [](Attempt& a) { a.plan.source = "git:github.com/o/r/x@main"; }, true,
       E::InvalidField{"source"}},
      {"git_empty_middle_part_passes_here", [](Attempt& a) { a.plan.source = "git:a//b.c@main"; },
       true, std::nullopt},
      {"unsupported_prefix", [](Attempt& a) { a.plan.source = "svn:host/o/r@1"; }, true,
       E::InvalidField{"source"}},
      {"source_too_short", [](Attempt& a) { a.plan.source = "npm"; }, true,
       E::InvalidField{"source"}},
      {"digest_upper_case", [s](Attempt& a) { a.plan.digest = s + std::string(64, 'A'); }, true,
       E::InvalidDigest{}},
      {"digest_sha512", [](Attempt& a) { a.plan.digest = "sha512:" + std::string(128, 'a'); }, true,
       E::InvalidDigest{}},
      {"digest_63_digits", [s](Attempt& a) { a.plan.digest = s + std::string(63, 'a'); }, true,
       E::InvalidDigest{}},
      {"disclosure_digest_malformed",
       [s](Attempt& a) { a.plan.risk.disclosure_digest = s + std::string(64, 'g'); }, true,
       E::InvalidField{"risk.disclosureDigest"}},
      {"other_profile_even_with_a_bad_signature",
       [](Attempt& a) {
         // Differs from the plan's "default" only in case, and the comparison is exact.
         a.expected_profile = "Default";
         // Not re-signed, since resign is false: the profile check fails before the signature is
         // looked at.
         a.plan.signature = "ed25519:test-key:AAAA";
       },
       false, E::ProfileMismatch{"Default", "default"}},
      {"blocked", [](Attempt& a) { a.plan.risk.level = PlanRiskLevel::Blocked; }, true,
       E::Blocked{}},
      {"expiry_equal_to_now", [](Attempt& a) { a.now = a.plan.expires_at; }, true, E::Expired{}},
      {"expiry_one_nanosecond_ahead", [](Attempt& a) { a.now = shifted(a.plan.expires_at, 0, -1); },
       true, std::nullopt},
      {"expiry_past", [](Attempt& a) { a.now = shifted(a.plan.expires_at, 3600); }, true,
       E::Expired{}},
      {"window_exactly_900_seconds", [](Attempt& a) { a.now = shifted(a.plan.expires_at, -900); },
       true, std::nullopt},
      {"window_900_seconds_and_1_nanosecond",
       [](Attempt& a) { a.now = shifted(a.plan.expires_at, -900, -1); }, true,
       E::ValidityTooLong{}},
      {"window_901_seconds", [](Attempt& a) { a.now = shifted(a.plan.expires_at, -901); }, true,
       E::ValidityTooLong{}},
      {"window_across_the_whole_range",
       [](Attempt& a) {
         // The earliest representable time puts the expiry far beyond 900 seconds ahead. The
         // difference is taken in 64-bit seconds and gives ValidityTooLong.
         a.now = *core::UtcDateTime::from_unix(core::UtcDateTime::kMinUnixSeconds, 0);
       },
       true, E::ValidityTooLong{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh valid attempt, so no change carries over between rows.
    Attempt attempt = valid_attempt();
    c.change(attempt);
    if (c.resign) attempt.plan.signature = key_.sign(attempt.plan);
    auto result = verify(attempt);
    if (!c.expected) {
      EXPECT_TRUE(result.ok());
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), *c.expected);
    }
  }
}

TEST_F(PlanVerifierTest, APlanWithEveryFaultReportsThemOneByOneInCheckOrder) {
  // Each row names the error the plan gives while it still has that row's
  // fault and all later ones, then mends the fault. A check run out of order
  // reports another row's error.
  using E = InstallPlanError;
  const Attempt valid = valid_attempt();
  // Sixty-three zero bytes encode to valid Base64 that decodes one byte short.
  const unsigned char zeros[63] = {};
  const std::string short_signature = encode_base64url(zeros, sizeof zeros);
  std::vector<SignedResource> bad_utf8_resources = valid.plan.resources;
  // A lone 0xff byte is not valid UTF-8. The resources are non-empty and pass the early checks,
  // but building the signing bytes fails.
  bad_utf8_resources[0].metadata = std::string("\xff");

  Attempt attempt = valid;
  attempt.plan.id = "";
  attempt.plan.plugin_id = "";
  attempt.plan.profile_id = "";
  attempt.plan.catalog_revision = "";
  // "1.2" lacks a patch number and fails the version parse.
  attempt.plan.version = "1.2";
  attempt.plan.resources.clear();
  attempt.plan.source = "npm:tool";
  attempt.plan.digest = "sha512:" + std::string(128, 'a');
  // Only the bare prefix, too short to be a digest.
  attempt.plan.risk.disclosure_digest = "sha256:";
  attempt.plan.risk.level = PlanRiskLevel::Blocked;
  // The summary differs from what was signed, so only the final signature check catches it.
  attempt.plan.risk.summary = "changed after signing";
  // now equal to the expiry counts as expired.
  attempt.now = shifted(valid.plan.expires_at, 0);
  // Only two colon-separated parts, so the signature text is malformed.
  attempt.plan.signature = "ed25519:nobody";

  struct Step {
    const char* name;
    InstallPlanError expected;
    std::function<void(Attempt&)> mend;
  };
  // The profile step sets "other", a valid identifier that still differs from "default", so it
  // comes back later as ProfileMismatch. The expiry is mended in two moves: first to 901 seconds
  // before, to reach the window error, then to the valid moment. The signature text moves from two
  // parts, to an unknown key, to a "=" that Base64 refuses, to 63 bytes, and finally to the real
  // signature.
  const Step steps[] = {
      {"id", E::InvalidField{"id"}, [&](Attempt& a) { a.plan.id = valid.plan.id; }},
      {"plugin_id", E::InvalidField{"pluginId"},
       [&](Attempt& a) { a.plan.plugin_id = valid.plan.plugin_id; }},
      {"profile_id", E::InvalidField{"profileId"}, [](Attempt& a) { a.plan.profile_id = "other"; }},
      {"catalog_revision", E::InvalidField{"catalogRevision"},
       [&](Attempt& a) { a.plan.catalog_revision = valid.plan.catalog_revision; }},
      {"version", E::InvalidField{"version/resources"},
       [&](Attempt& a) { a.plan.version = valid.plan.version; }},
      {"resources", E::InvalidField{"version/resources"},
       [&](Attempt& a) { a.plan.resources = bad_utf8_resources; }},
      {"source", E::InvalidField{"source"}, [&](Attempt& a) { a.plan.source = valid.plan.source; }},
      {"digest", E::InvalidDigest{}, [&](Attempt& a) { a.plan.digest = valid.plan.digest; }},
      {"disclosure_digest", E::InvalidField{"risk.disclosureDigest"},
       [&](Attempt& a) { a.plan.risk.disclosure_digest = valid.plan.risk.disclosure_digest; }},
      {"profile", E::ProfileMismatch{"default", "other"},
       [&](Attempt& a) { a.plan.profile_id = valid.plan.profile_id; }},
      {"blocked", E::Blocked{}, [&](Attempt& a) { a.plan.risk.level = valid.plan.risk.level; }},
      {"expired", E::Expired{}, [&](Attempt& a) { a.now = shifted(valid.plan.expires_at, -901); }},
      {"window", E::ValidityTooLong{}, [&](Attempt& a) { a.now = valid.now; }},
      {"signature_text", E::InvalidSignature{},
       [](Attempt& a) { a.plan.signature = "ed25519:nobody:A="; }},
      {"key", E::UnknownKey{"nobody"},
       [](Attempt& a) { a.plan.signature = "ed25519:test-key:A="; }},
      {"base64", E::InvalidSignature{},
       [&](Attempt& a) { a.plan.signature = "ed25519:test-key:" + short_signature; }},
      {"length", E::InvalidSignature{},
       [&](Attempt& a) { a.plan.signature = valid.plan.signature; }},
      {"signed_bytes", E::Json{core::JsonWriteError::InvalidUtf8},
       [&](Attempt& a) { a.plan.resources = valid.plan.resources; }},
      {"signature", E::SignatureRejected{},
       [&](Attempt& a) { a.plan.risk.summary = valid.plan.risk.summary; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto result = verify(attempt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), step.expected);
    // Mending after checking means the next pass sees the same plan with one fault fewer.
    step.mend(attempt);
  }
  // With every fault mended the attempt equals the valid one and passes.
  EXPECT_TRUE(verify(attempt).ok());
}

TEST_F(PlanVerifierTest, RefusesMalformedSignatureTexts) {
  using E = InstallPlanError;
  const Attempt valid = valid_attempt();
  const std::string good = encoded_signature(valid.plan);
  // Sixty-four bytes encode to 86 characters without padding.
  ASSERT_EQ(good.size(), 86u);
  std::string plus = good;
  // '+' and '/' belong to standard Base64 but not to the URL-safe alphabet.
  plus[10] = '+';
  std::string slash = good;
  slash[10] = '/';
  // 64 bytes leave 4 spare bits in the last character; "B" sets one of them
  // where "A" would decode to the same bytes with the spare bits clear.
  std::string spare_bits = good;
  spare_bits.back() = 'B';
  // Sixty-five zero bytes decode inside the verifier's 66-byte buffer, so they fail on length
  // rather than on decoding.
  const unsigned char bytes[65] = {};
  struct Case {
    const char* name;
    std::string signature;
    InstallPlanError expected;
  };
  // Parsing splits on every colon and compares "ed25519" exactly, so extra parts, empty parts and
  // a capital E all give InvalidSignature. Key ids are looked up case-sensitively. Sixty-four zero
  // bytes are well formed and reach the cryptographic check, which rejects them.
  const Case cases[] = {
      {"four_parts", "ed25519:test-key:" + good + ":x", E::InvalidSignature{}},
      {"two_parts", "ed25519:" + good, E::InvalidSignature{}},
      {"empty_key_id", "ed25519::" + good, E::InvalidSignature{}},
      {"empty_signature", "ed25519:test-key:", E::InvalidSignature{}},
      {"other_algorithm", "Ed25519:test-key:" + good, E::InvalidSignature{}},
      {"unknown_key", "ed25519:other-key:" + good, E::UnknownKey{"other-key"}},
      {"key_id_case_matters", "ed25519:Test-Key:" + good, E::UnknownKey{"Test-Key"}},
      {"padding", "ed25519:test-key:" + good + "==", E::InvalidSignature{}},
      {"plus_character", "ed25519:test-key:" + plus, E::InvalidSignature{}},
      {"slash_character", "ed25519:test-key:" + slash, E::InvalidSignature{}},
      {"space_inside", "ed25519:test-key:" + good.substr(0, 40) + " " + good.substr(40),
       E::InvalidSignature{}},
      {"non_zero_spare_bits", "ed25519:test-key:" + spare_bits, E::InvalidSignature{}},
      {"63_bytes", "ed25519:test-key:" + encode_base64url(bytes, 63), E::InvalidSignature{}},
      {"65_bytes", "ed25519:test-key:" + encode_base64url(bytes, 65), E::InvalidSignature{}},
      {"64_zero_bytes", "ed25519:test-key:" + encode_base64url(bytes, 64), E::SignatureRejected{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attempt attempt = valid;
    attempt.plan.signature = c.signature;
    auto result = verify(attempt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST_F(PlanVerifierTest, ChangingAnySignedItemBreaksTheSignature) {
  struct Case {
    const char* name;
    std::function<void(Attempt&)> change;
  };
  // No change here trips an earlier check. Low risk still passes the block check, each new digest
  // is well formed, and the profile change moves the expected profile with it. Adding one
  // millisecond to the expiry is enough, because the fraction is signed. The plan is not
  // re-signed, so each case must end at SignatureRejected.
  const Case cases[] = {
      {"id", [](Attempt& a) { a.plan.id = "plan-2"; }},
      {"plugin_id", [](Attempt& a) { a.plan.plugin_id = "demo.plugin2"; }},
      {"version", [](Attempt& a) { a.plan.version = "1.2.4"; }},
      {"source", [](Attempt& a) { a.plan.source = "npm:@scope/tool@1.2.4"; }},
      {"digest", [](Attempt& a) { a.plan.digest = "sha256:" + std::string(64, 'c'); }},
      {"scope", [](Attempt& a) { a.plan.scope = PackageScope::User; }},
      {"profile_id",
       [](Attempt& a) {
         // The expected profile follows the plan, so the mismatch check passes and only the
         // signature fails.
         a.plan.profile_id = "other";
         a.expected_profile = "other";
       }},
      {"resource_metadata", [](Attempt& a) { a.plan.resources[0].metadata["b"] = 2; }},
      {"resource_entry_dropped", [](Attempt& a) { a.plan.resources[0].entry.reset(); }},
      {"resource_added", [](Attempt& a) { a.plan.resources.push_back(a.plan.resources[0]); }},
      {"risk_level", [](Attempt& a) { a.plan.risk.level = PlanRiskLevel::Low; }},
      {"risk_summary", [](Attempt& a) { a.plan.risk.summary = "reads all files"; }},
      {"disclosure_digest",
       [](Attempt& a) { a.plan.risk.disclosure_digest = "sha256:" + std::string(64, 'd'); }},
      {"compatibility", [](Attempt& a) { a.plan.compatibility["pi"] = ">=0.1.0"; }},
      {"catalog_revision", [](Attempt& a) { a.plan.catalog_revision = "rev-8"; }},
      {"expiry_fraction",
       [](Attempt& a) { a.plan.expires_at = shifted(a.plan.expires_at, 0, 1'000'000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attempt attempt = valid_attempt();
    c.change(attempt);
    auto result = verify(attempt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), InstallPlanError(InstallPlanError::SignatureRejected{}));
  }
}

TEST_F(PlanVerifierTest, ReorderedDocumentKeepsItsSignature) {
  const Attempt valid = valid_attempt();
  nlohmann::json document = base_plan_json();
  document["signature"] = valid.plan.signature;
  // The same moment as the fixture's +08:00 expiry, written in UTC with a Z.
  document["expiresAt"] = "2026-12-12T14:30:00.500Z";
  document["compatibility"] = nlohmann::json::parse(R"({"platform":"macos","pi":">=1.0.0"})");
  // nlohmann sorts members itself, so the reordering is done in text.
  const std::string text =
      R"({"signature":")" + valid.plan.signature + R"(",)" + document.dump().substr(1);
  // The spliced text starts with a signature member, followed by the dump without its opening
  // brace.
  auto reread = core::read_json(text);
  ASSERT_TRUE(reread.ok());
  Attempt attempt = valid;
  attempt.plan = read_plan(*reread);
  // The signed bytes follow a fixed field order and use the UTC expiry, so the old signature still
  // holds.
  EXPECT_TRUE(verify(attempt).ok());
}

// Signatures that a lenient Ed25519 check accepts and the strict one must not.
class StrictSignatureTest : public PlanVerifierTest {
 protected:
  // Builds the full signature text for a chosen key id from 64 raw bytes.
  static void set_signature(InstallPlan& plan, const std::string& key_id,
                            const std::array<unsigned char, 64>& signature) {
    plan.signature = "ed25519:" + key_id + ":" + encode_base64url(signature.data(), 64);
  }
};

TEST_F(StrictSignatureTest, RefusesAScalarPlusTheGroupOrder) {
  Attempt attempt = valid_attempt();
  // In the raw signature, R is bytes 0 to 31 and S is bytes 32 to 63.
  auto signature = key_.sign_raw(attempt.plan);
  // L = 2^252 + 27742317777372353535851937790883648493, little-endian.
  constexpr unsigned char kGroupOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                             0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  unsigned carry = 0;
  // Adds L to S byte by byte, little-endian, with carry. S + L is the same scalar mod L, so only a
  // check that refuses S >= L notices.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + kGroupOrder[i] + carry;
    signature[32 + i] = static_cast<unsigned char>(sum);
    carry = sum >> 8;
  }
  ASSERT_EQ(carry, 0u);  // S < L < 2^253, so S + L still fits in 32 bytes
  set_signature(attempt.plan, "test-key", signature);
  auto result = verify(attempt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), InstallPlanError(InstallPlanError::SignatureRejected{}));
}

TEST_F(StrictSignatureTest, RefusesTheIdentityKeyWithTheIdentityR) {
  // With A and R both the neutral element and S = 0, the verification equation
  // [S]B = R + [k]A holds for every message.
  PublicKey identity{};
  // y = 1 in little-endian is the standard encoding of the neutral element.
  identity[0] = 1;
  PlanVerifier verifier({{"identity", identity}});
  Attempt attempt = valid_attempt();
  std::array<unsigned char, 64> signature{};
  // R gets the same neutral encoding, and the S half stays all zero.
  signature[0] = 1;
  set_signature(attempt.plan, "identity", signature);
  auto result = verifier.verify(attempt.plan, attempt.expected_profile, attempt.now);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), InstallPlanError(InstallPlanError::SignatureRejected{}));
}

TEST_F(StrictSignatureTest, RefusesAKeyOfOrderEight) {
  // A point of order 8 (y = the encoding below); its order is checked here by
  // repeated addition rather than taken on trust.
  const PublicKey order_eight = {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
                                 0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
                                 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a};
  PublicKey identity{};
  identity[0] = 1;
  PublicKey multiple = order_eight;
  // Adds the point to the running multiple step by step. Multiples 2 through 7 must differ from
  // the identity, and the eighth must equal it.
  for (int n = 2; n <= 8; ++n) {
    PublicKey next{};
    ASSERT_EQ(crypto_core_ed25519_add(next.data(), multiple.data(), order_eight.data()), 0);
    multiple = next;
    if (n < 8) {
      ASSERT_NE(multiple, identity) << n;
    }
  }
  ASSERT_EQ(multiple, identity);

  // With R the neutral element and S = 0, the equation reduces to [k]A = 0,
  // which holds whenever k = H(R || A || M) mod L is a multiple of 8. Vary the
  // plan id until that is so: a lenient verifier would then accept the forgery.
  PlanVerifier verifier({{"small", order_eight}});
  std::array<unsigned char, 64> signature{};
  // R is the neutral element, and S stays zero.
  signature[0] = 1;
  Attempt attempt = valid_attempt();
  bool found = false;
  // k is reduced mod L and stored little-endian, so it is a multiple of 8 when the low three bits
  // of its first byte are clear. Each id has about a one-in-eight chance, and up to 256 ids are
  // tried.
  for (int i = 0; i < 256 && !found; ++i) {
    attempt.plan.id = "plan-" + std::to_string(i);
    auto bytes = signing_bytes(attempt.plan);
    ASSERT_TRUE(bytes.ok());
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    // The hash input follows Ed25519's order: R, then the public key, then the message bytes.
    crypto_hash_sha512_update(&state, signature.data(), 32);
    crypto_hash_sha512_update(&state, order_eight.data(), 32);
    crypto_hash_sha512_update(&state, reinterpret_cast<const unsigned char*>(bytes->data()),
                              bytes->size());
    unsigned char hash[64];
    crypto_hash_sha512_final(&state, hash);
    unsigned char k[32];
    crypto_core_ed25519_scalar_reduce(k, hash);
    found = (k[0] & 7) == 0;
  }
  ASSERT_TRUE(found);
  set_signature(attempt.plan, "small", signature);
  auto result = verifier.verify(attempt.plan, attempt.expected_profile, attempt.now);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), InstallPlanError(InstallPlanError::SignatureRejected{}));
}

TEST_F(StrictSignatureTest, RefusesASignatureMadeWithAnotherKey) {
  const KeyPair other = KeyPair::generate();
  Attempt attempt = valid_attempt();
  // The other key signs under the id "test-key", which this verifier maps to a different key.
  attempt.plan.signature = other.sign(attempt.plan);
  auto result = verify(attempt);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), InstallPlanError(InstallPlanError::SignatureRejected{}));

  // The same signature verifies once the key id maps to the key that made it.
  PlanVerifier swapped({{"test-key", other.public_key}});
  // Verification succeeds here, so the earlier refusal came from the key mismatch alone and not
  // from the signature text.
  EXPECT_TRUE(swapped.verify(attempt.plan, attempt.expected_profile, attempt.now).ok());
}

}  // namespace
}  // namespace zuvo::market_domain::install_plan
