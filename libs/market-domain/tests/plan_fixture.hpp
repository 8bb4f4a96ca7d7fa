/*
 * Shared helpers for the install-plan tests: a valid plan document, a reader that fails the test
 * yet still returns a plan, URL-safe Base64 without padding, and a key pair that signs a plan's
 * signing bytes. The verifier tests register the key under "test-key", the default id that sign
 * uses.
 */
#pragma once
// A well-formed install-plan document and run-time Ed25519 keys for the tests.
// No key is fixed in the source: each test run makes its own pair.

#include <sodium.h>

#include <array>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zuvo/market_domain/install_plan.hpp"
#include "zuvo/market_domain/plan_verifier.hpp"
#include "zuvo/market_domain/signing_bytes.hpp"

namespace zuvo::market_domain::install_plan::testing {

// For example, sha256_text('a') is "sha256:" followed by sixty-four 'a's, which is a well-formed
// digest.
inline std::string sha256_text(char digit) { return "sha256:" + std::string(64, digit); }

inline nlohmann::json base_plan_json() {
  // Metadata members are given as b then a, and the expiry carries a +08:00 offset. The signature
  // is only a placeholder that tests replace by signing.
  return nlohmann::json{
      {"id", "plan-1"},
      {"pluginId", "demo.plugin"},
      {"version", "1.2.3"},
      {"source", "npm:@scope/tool@1.2.3"},
      {"digest", sha256_text('a')},
      {"scope", "project"},
      {"profileId", "default"},
      {"resources", nlohmann::json::array({nlohmann::json{
                        {"resourceType", "skill"},
                        {"name", "review"},
                        {"entry", "skills/review.md"},
                        {"metadata", {{"b", 1}, {"a", nlohmann::json::array({true, nullptr})}}},
                    }})},
      {"risk",
       {{"level", "medium"}, {"summary", "reads files"}, {"disclosureDigest", sha256_text('b')}}},
      {"compatibility", {{"platform", "macos"}, {"pi", ">=1.0.0"}}},
      {"catalogRevision", "rev-7"},
      {"expiresAt", "2026-12-12T22:30:00.5+08:00"},
      {"signature", "ed25519:test-key:AAAA"},
  };
}

inline InstallPlan read_plan(const nlohmann::json& document) {
  auto plan = read_install_plan(document);
  EXPECT_TRUE(plan.ok()) << (plan.ok() ? "" : plan.error().message);
  // On a read failure the test is marked failed but carries on with an empty plan instead of
  // stopping.
  return plan.ok() ? *plan : InstallPlan{};
}

inline std::string encode_base64url(const unsigned char* bytes, std::size_t length) {
  const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length counts the encoder's closing NUL, which the resize drops. Sixty-four bytes
  // give 86 characters.
  std::string out(sodium_base64_ENCODED_LEN(length, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, length, variant);
  out.resize(out.size() - 1);  // the encoder's terminating NUL
  return out;
}

struct KeyPair {
  PublicKey public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  static KeyPair generate() {
    // libsodium must be initialised before a key is made. Each call gives a new random pair.
    EXPECT_GE(sodium_init(), 0);
    KeyPair pair;
    crypto_sign_keypair(pair.public_key.data(), pair.secret_key.data());
    return pair;
  }

  std::array<unsigned char, crypto_sign_BYTES> sign_raw(const InstallPlan& plan) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    auto bytes = signing_bytes(plan);
    EXPECT_TRUE(bytes.ok());
    // If the signing bytes cannot be built, the test fails and the all-zero signature is returned.
    if (bytes.ok()) {
      crypto_sign_detached(signature.data(), nullptr,
                           reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                           secret_key.data());
    }
    return signature;
  }

  // The full "ed25519:<key id>:<signature>" text for `plan`.
  std::string sign(const InstallPlan& plan, const std::string& key_id = "test-key") const {
    const auto signature = sign_raw(plan);
    return "ed25519:" + key_id + ":" + encode_base64url(signature.data(), signature.size());
  }
};

}  // namespace zuvo::market_domain::install_plan::testing
