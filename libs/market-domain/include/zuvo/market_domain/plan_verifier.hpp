#pragma once
// Decides whether a signed install plan may be acted on for one profile at one
// moment: field rules, profile, risk, a validity window of at most 900 seconds,
// then a strict Ed25519 signature check over the plan's signed bytes.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/core/rfc3339.hpp"
#include "zuvo/market_domain/install_plan.hpp"
#include "zuvo/market_domain/install_plan_error.hpp"

namespace zuvo::market_domain::install_plan {

// An Ed25519 public key.
using PublicKey = std::array<unsigned char, 32>;

// Longest validity window a plan may have left when it is verified.
inline constexpr std::int64_t kMaxValiditySeconds = 900;

struct SignatureParts {
  std::string key_id;
  // Base64, URL-safe alphabet, no padding.
  std::string encoded_signature;
};

// Splits "ed25519:<key id>:<signature>"; exactly three non-empty parts after
// "ed25519", or InvalidSignature.
core::Result<SignatureParts, InstallPlanError> parse_signature(std::string_view signature);

// Immutable after construction, so one verifier may serve several tasks at once.
class PlanVerifier {
 public:
  explicit PlanVerifier(std::map<std::string, PublicKey, std::less<>> keys);

  // Checks in a fixed order and reports the first failure: identifiers,
  // version, resources, source, digest, disclosure digest, profile, risk,
  // expiry, validity window, signature text, key, Base64, length, signed bytes,
  // signature. `now` is the current UTC time.
  core::Result<void, InstallPlanError> verify(const InstallPlan& plan,
                                              std::string_view expected_profile_id,
                                              const core::UtcDateTime& now) const;

 private:
  std::map<std::string, PublicKey, std::less<>> keys_;
  // libsodium could not initialise; every signature is then rejected.
  bool crypto_ready_ = false;
};

}  // namespace zuvo::market_domain::install_plan
