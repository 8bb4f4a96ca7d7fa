#include "zuvo/market_domain/plan_verifier.hpp"

#include <sodium.h>

#include <vector>

#include "zuvo/core/semver.hpp"
#include "zuvo/core/try.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/market_domain/signing_bytes.hpp"

namespace zuvo::market_domain::install_plan {

namespace {

using core::err;
using core::Result;

constexpr std::size_t kMaxIdentifierBytes = 128;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;
static_assert(kSignatureBytes == 64);
static_assert(std::tuple_size_v<PublicKey> == crypto_sign_PUBLICKEYBYTES);

bool is_identifier(std::string_view value) {
  if (value.empty() || value.size() > kMaxIdentifierBytes) return false;
  for (const char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Decodes one UTF-8 sequence at `pos` leniently: a byte that does not start a
// well-formed sequence counts as one non-space unit. Texts read from JSON are
// valid already; this keeps hand-built values from tripping the scan.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  pos += length;
  return c;
}

bool contains_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (core::is_unicode_white_space(next_code_point(text, pos))) return true;
  }
  return false;
}

// The verifier's own source check. It is looser than the package plan model's
// rules, which the host applies afterwards; this only keeps obvious junk out
// before any signature work.
bool is_plausible_source(std::string_view source) {
  if (source.size() < 4) return false;
  const std::string_view prefix = source.substr(0, 4);
  const std::string_view rest = source.substr(4);
  const std::size_t at = rest.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view before = rest.substr(0, at);
  const std::string_view after = rest.substr(at + 1);
  if (prefix == "npm:") {
    if (before.empty() || contains_white_space(before)) return false;
    // A name or scope beginning with "-" would reach the package tool as an
    // option ("--global", "@-x/y" alike); the source parser refuses it too.
    if (before.front() == '-' || before.starts_with("@-")) return false;
    auto version = core::Version::parse(after);
    return version.ok() && version->to_string() == after;
  }
  if (prefix == "git:") {
    std::size_t slashes = 0;
    for (const char c : before) slashes += c == '/' ? 1 : 0;
    if (before.empty() || slashes != 2 || before.find('.') == std::string_view::npos) return false;
    return !after.empty() && !contains_white_space(after) &&
           after.find("..") == std::string_view::npos && after.find('*') == std::string_view::npos;
  }
  return false;
}

bool is_sha256_digest(std::string_view digest) {
  constexpr std::string_view kPrefix = "sha256:";
  if (digest.size() != kPrefix.size() + 64 || digest.substr(0, kPrefix.size()) != kPrefix) {
    return false;
  }
  for (const char c : digest.substr(kPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// True when `expires_at` lies at most kMaxValiditySeconds after `now`; the
// difference is taken in seconds and nanoseconds so no value can overflow.
bool within_validity_window(const core::UtcDateTime& now, const core::UtcDateTime& expires_at) {
  const std::int64_t seconds = expires_at.unix_seconds() - now.unix_seconds();
  const std::int64_t nanos =
      static_cast<std::int64_t>(expires_at.nanos()) - static_cast<std::int64_t>(now.nanos());
  if (seconds != kMaxValiditySeconds) return seconds < kMaxValiditySeconds;
  return nanos <= 0;
}

}  // namespace

Result<SignatureParts, InstallPlanError> parse_signature(std::string_view signature) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = signature.find(':', start);
    parts.push_back(signature.substr(start, colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3 || parts[0] != "ed25519" || parts[1].empty() || parts[2].empty()) {
    return err(InstallPlanError::InvalidSignature{});
  }
  return SignatureParts{std::string(parts[1]), std::string(parts[2])};
}

PlanVerifier::PlanVerifier(std::map<std::string, PublicKey, std::less<>> keys)
    : keys_(std::move(keys)), crypto_ready_(sodium_init() >= 0) {}

Result<void, InstallPlanError> PlanVerifier::verify(const InstallPlan& plan,
                                                    std::string_view expected_profile_id,
                                                    const core::UtcDateTime& now) const {
  const std::pair<const std::string*, const char*> identifiers[] = {
      {&plan.id, "id"},
      {&plan.plugin_id, "pluginId"},
      {&plan.profile_id, "profileId"},
      {&plan.catalog_revision, "catalogRevision"},
  };
  for (const auto& [value, field] : identifiers) {
    if (!is_identifier(*value)) return err(InstallPlanError::InvalidField{field});
  }
  if (!core::Version::parse(plan.version).ok() || plan.resources.empty()) {
    return err(InstallPlanError::InvalidField{"version/resources"});
  }
  if (!is_plausible_source(plan.source)) return err(InstallPlanError::InvalidField{"source"});
  if (!is_sha256_digest(plan.digest)) return err(InstallPlanError::InvalidDigest{});
  if (!is_sha256_digest(plan.risk.disclosure_digest)) {
    return err(InstallPlanError::InvalidField{"risk.disclosureDigest"});
  }
  if (plan.profile_id != expected_profile_id) {
    return err(
        InstallPlanError::ProfileMismatch{std::string(expected_profile_id), plan.profile_id});
  }
  if (plan.risk.level == PlanRiskLevel::Blocked) return err(InstallPlanError::Blocked{});
  if (!(now < plan.expires_at)) return err(InstallPlanError::Expired{});
  if (!within_validity_window(now, plan.expires_at)) {
    return err(InstallPlanError::ValidityTooLong{});
  }

  ZUVO_TRY(const SignatureParts parts, parse_signature(plan.signature));
  const auto key = keys_.find(parts.key_id);
  if (key == keys_.end()) return err(InstallPlanError::UnknownKey{parts.key_id});

  // Room for more than 64 bytes, so that an over-long encoding is seen as the
  // wrong length instead of being cut to fit.
  unsigned char signature[kSignatureBytes + 2];
  std::size_t signature_length = 0;
  const std::string& encoded = parts.encoded_signature;
  // No ignore set and no end pointer: every character must belong to the
  // alphabet, "=" included in the refusal, and spare bits must be zero.
  if (sodium_base642bin(signature, sizeof signature, encoded.data(), encoded.size(), nullptr,
                        &signature_length, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
      signature_length != kSignatureBytes) {
    return err(InstallPlanError::InvalidSignature{});
  }

  ZUVO_TRY(const std::string bytes, signing_bytes(plan));

  // libsodium's verifier refuses S >= L and small-order keys and R values,
  // which the strict Ed25519 rules require.
  if (!crypto_ready_ ||
      crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), key->second.data()) != 0) {
    return err(InstallPlanError::SignatureRejected{});
  }
  return {};
}

}  // namespace zuvo::market_domain::install_plan
