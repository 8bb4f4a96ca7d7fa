#pragma once
// Why a package plan value could not be built or may not be carried out now.
// No variant carries user text; the payloads are for diagnostics only.

#include <string>
#include <variant>

#include "zuvo/core/rfc3339.hpp"
#include "zuvo/core/sum_type.hpp"

namespace zuvo::package_manager::plan {

struct PlanValidationErrorCases {
  // The source text begins with neither "npm:" nor "git:"; carries the whole text.
  struct UnsupportedSource {
    std::string source;
    friend bool operator==(const UnsupportedSource&, const UnsupportedSource&) = default;
  };
  struct InvalidNpmSource {
    friend bool operator==(const InvalidNpmSource&, const InvalidNpmSource&) = default;
  };
  struct InvalidGitSource {
    friend bool operator==(const InvalidGitSource&, const InvalidGitSource&) = default;
  };
  struct InvalidDigest {
    friend bool operator==(const InvalidDigest&, const InvalidDigest&) = default;
  };
  // `label` is "plan id" or "profile id".
  struct InvalidIdentifier {
    std::string label;
    friend bool operator==(const InvalidIdentifier&, const InvalidIdentifier&) = default;
  };
  // `label` is "config directory" or "working directory".
  struct PathNotAbsolute {
    std::string label;
    friend bool operator==(const PathNotAbsolute&, const PathNotAbsolute&) = default;
  };
  struct Expired {
    std::string plan_id;
    core::UtcDateTime expires_at;
    friend bool operator==(const Expired&, const Expired&) = default;
  };
  struct ProfileMismatch {
    std::string plan_profile_id;
    std::string requested_profile_id;
    friend bool operator==(const ProfileMismatch&, const ProfileMismatch&) = default;
  };
  // An update whose new source is byte-equal to the installed one.
  struct SourceUnchanged {
    friend bool operator==(const SourceUnchanged&, const SourceUnchanged&) = default;
  };
  // An update whose two sources name different packages.
  struct IdentityChanged {
    friend bool operator==(const IdentityChanged&, const IdentityChanged&) = default;
  };

  using Variant = std::variant<UnsupportedSource, InvalidNpmSource, InvalidGitSource, InvalidDigest,
                               InvalidIdentifier, PathNotAbsolute, Expired, ProfileMismatch,
                               SourceUnchanged, IdentityChanged>;
};

struct PlanValidationError : core::SumType<PlanValidationErrorCases> {
  using SumType::SumType;
};

}  // namespace zuvo::package_manager::plan
