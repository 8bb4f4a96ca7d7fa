#pragma once
// Why the verifier refused an install plan. No variant carries user text: the
// host reports every refusal with one sentence of its own.

#include <string>
#include <variant>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/sum_type.hpp"

namespace zuvo::market_domain::install_plan {

struct InstallPlanErrorCases {
  // A field rule failed. `field` is "id", "pluginId", "profileId",
  // "catalogRevision", "version/resources", "source" or "risk.disclosureDigest".
  struct InvalidField {
    std::string field;
    friend bool operator==(const InvalidField&, const InvalidField&) = default;
  };
  // "digest" is not "sha256:" and 64 lower-case hexadecimal digits.
  struct InvalidDigest {
    friend bool operator==(const InvalidDigest&, const InvalidDigest&) = default;
  };
  struct ProfileMismatch {
    std::string expected_profile_id;
    std::string plan_profile_id;
    friend bool operator==(const ProfileMismatch&, const ProfileMismatch&) = default;
  };
  // The risk level is "blocked".
  struct Blocked {
    friend bool operator==(const Blocked&, const Blocked&) = default;
  };
  // Now is at or after the expiry.
  struct Expired {
    friend bool operator==(const Expired&, const Expired&) = default;
  };
  // The expiry lies more than 900 seconds after now.
  struct ValidityTooLong {
    friend bool operator==(const ValidityTooLong&, const ValidityTooLong&) = default;
  };
  // The signature text or its Base64 encoding is malformed, or not 64 bytes.
  struct InvalidSignature {
    friend bool operator==(const InvalidSignature&, const InvalidSignature&) = default;
  };
  struct UnknownKey {
    std::string key_id;
    friend bool operator==(const UnknownKey&, const UnknownKey&) = default;
  };
  // The signed bytes could not be built.
  struct Json {
    core::JsonWriteError error;
    friend bool operator==(const Json&, const Json&) = default;
  };
  // The signature does not verify over the signed bytes with the key.
  struct SignatureRejected {
    friend bool operator==(const SignatureRejected&, const SignatureRejected&) = default;
  };

  using Variant =
      std::variant<InvalidField, InvalidDigest, ProfileMismatch, Blocked, Expired, ValidityTooLong,
                   InvalidSignature, UnknownKey, Json, SignatureRejected>;
};

struct InstallPlanError : core::SumType<InstallPlanErrorCases> {
  using SumType::SumType;
};

}  // namespace zuvo::market_domain::install_plan
