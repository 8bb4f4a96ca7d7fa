#pragma once
// What package command tests need: the fake pi acting out a scenario with its
// log, signed install plans under a key pair made at run time (no key is ever
// fixed in the source), a fixed clock, and the channel events decoded.

#include <sodium.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "host_states.hpp"
#include "zuvo/core/rfc3339.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/market_domain/install_plan.hpp"
#include "zuvo/market_domain/plan_verifier.hpp"
#include "zuvo/market_domain/signing_bytes.hpp"
#include "zuvo/testing/fake_pi.hpp"
#include "zuvo/testing/scoped_env.hpp"

namespace zuvo::desktop_host::testing {

using zuvo::testing::FakePi;
using zuvo::testing::ScopedEnv;

// The instant every signed test plan is checked at.
inline core::UtcDateTime fixed_now() { return core::parse_rfc3339("2026-12-12T14:20:00Z").value(); }

inline std::string sha256_text(char digit) { return "sha256:" + std::string(64, digit); }

// A plan for profile "main" installing npm:tool@1.0.0 in the user scope,
// expiring ten minutes after fixed_now(); unsigned.
inline nlohmann::json plan_document(std::string source = "npm:tool@1.0.0") {
  return nlohmann::json{
      {"id", "plan-1"},
      {"pluginId", "demo.tool"},
      {"version", "1.0.0"},
      {"source", std::move(source)},
      {"digest", sha256_text('a')},
      {"scope", "user"},
      {"profileId", "main"},
      {"resources", nlohmann::json::array({{{"resourceType", "skill"}, {"name", "review"}}})},
      {"risk",
       {{"level", "low"}, {"summary", "reads files"}, {"disclosureDigest", sha256_text('b')}}},
      {"compatibility", {{"pi", ">=1.0.0"}, {"platform", "macos"}}},
      {"catalogRevision", "rev-1"},
      {"expiresAt", "2026-12-12T14:30:00Z"},
      {"signature", "ed25519:test-key:AAAA"},
  };
}

// The confirmation of `plan` as the page sends it.
inline nlohmann::json confirmation_of(const nlohmann::json& plan) {
  return nlohmann::json{{"planId", plan.at("id")},
                        {"source", plan.at("source")},
                        {"digest", plan.at("digest")},
                        {"disclosureDigest", plan.at("risk").at("disclosureDigest")},
                        {"accepted", true}};
}

// An Ed25519 key pair made for this run only.
class SigningKey {
 public:
  SigningKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
  }

  std::shared_ptr<const market_domain::install_plan::PlanVerifier> verifier() const {
    return std::make_shared<const market_domain::install_plan::PlanVerifier>(
        std::map<std::string, market_domain::install_plan::PublicKey, std::less<>>{
            {"test-key", public_key_}});
  }

  // `document` with its "signature" replaced by one over its signed bytes.
  nlohmann::json sign(nlohmann::json document) const {
    auto plan = market_domain::install_plan::read_install_plan(document);
    EXPECT_TRUE(plan.ok());
    if (!plan.ok()) return document;
    auto bytes = market_domain::install_plan::signing_bytes(*plan);
    EXPECT_TRUE(bytes.ok());
    if (!bytes.ok()) return document;
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                         secret_key_.data());
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    std::string encoded(sodium_base64_ENCODED_LEN(signature.size(), variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), signature.data(), signature.size(), variant);
    encoded.resize(encoded.size() - 1);
    document["signature"] = "ed25519:test-key:" + encoded;
    return document;
  }

 private:
  market_domain::install_plan::PublicKey public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
};

// A PackageHost with `key`'s verifier and the fixed clock.
inline std::shared_ptr<package::PackageHost> verifying_host(const SigningKey& key) {
  return std::make_shared<package::PackageHost>(key.verifier(), [] { return fixed_now(); });
}

// The channel's messages parsed.
inline std::vector<nlohmann::json> events_of(const std::vector<std::string>& messages) {
  std::vector<nlohmann::json> events;
  for (const auto& m : messages) events.push_back(nlohmann::json::parse(m, nullptr, false));
  return events;
}

}  // namespace zuvo::desktop_host::testing
