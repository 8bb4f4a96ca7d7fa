#pragma once
// Semantic versions (SemVer 2.0.0) and version requirements. Parsing is strict,
// so a parsed version always prints back as the text it came from; that lets
// callers test a version text for canonical form by comparing bytes.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/core/result.hpp"

namespace zuvo::core {

enum class SemverError {
  Empty,                // nothing to parse
  UnexpectedCharacter,  // a character that cannot stand where it stands, or a missing part
  LeadingZero,          // a numeric part written with a leading zero
  NumberTooLarge,       // major, minor, patch or a requirement number beyond 64 bits
  EmptyIdentifier,      // an empty pre-release or build identifier
};

// English diagnostic for logs.
std::string_view describe(SemverError error);

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-"; numeric ones have no leading zero.
  std::vector<std::string> pre_release;
  // Dot-separated identifiers after "+"; they take no part in precedence.
  std::vector<std::string> build;

  // Strict SemVer 2.0.0: no leading "v", no missing part, no leading zeros, no white space.
  static Result<Version, SemverError> parse(std::string_view text);

  // major.minor.patch, then "-" and the pre-release, then "+" and the build, each when present.
  std::string to_string() const;

  // Equal means the same text, build metadata included.
  friend bool operator==(const Version&, const Version&) = default;
};

// SemVer precedence: numbers, then pre-release (a version without one ranks
// higher; numeric identifiers numerically and below alphanumeric ones; a longer
// list ranks higher when all shared identifiers are equal). Build metadata is
// ignored, so versions differing only in build are equivalent.
std::weak_ordering compare_precedence(const Version& a, const Version& b);

enum class RequirementOp { Exact, Greater, GreaterEq, Less, LessEq, Tilde, Caret, Wildcard };

// One comparator of a requirement; minor and patch may be left out.
struct Comparator {
  RequirementOp op = RequirementOp::Caret;
  std::uint64_t major = 0;
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::vector<std::string> pre_release;

  // This comparator alone, without the pre-release rule of VersionReq.
  bool matches(const Version& version) const;

  friend bool operator==(const Comparator&, const Comparator&) = default;
};

// Comma-separated comparators that must all hold. Each is an operator ("=",
// ">", ">=", "<", "<=", "~", "^" or none, meaning "^") and a version whose
// minor and patch may be left out or written as "*", "x" or "X". A lone "*"
// (or "x", "X") accepts every release. A version with a pre-release matches
// only when some comparator names the same major.minor.patch with a pre-release,
// so "^1.2.3" never lets in 1.3.0-alpha.
struct VersionReq {
  std::vector<Comparator> comparators;

  static Result<VersionReq, SemverError> parse(std::string_view text);

  bool matches(const Version& version) const;
};

// The Pi version in the output of "pi --version": the last white-space separated
// word that parses as a version once its leading "v" characters are removed.
// "pi 1.4.2" and "1.4.2 (build 7)" both give 1.4.2; "vv2.0.0" gives 2.0.0.
std::optional<Version> extract_pi_version(std::string_view text);

}  // namespace zuvo::core
