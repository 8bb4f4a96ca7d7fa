#pragma once
// A package source in one of the two forms the runner hands to `pi`:
// "npm:<name>@<version>" or "git:<host>/<owner>/<repository>@<reference>".
// The rules are strict so that a source can never carry an option, a path
// step or a loose version range into a `pi` command line.

#include <compare>
#include <string>
#include <string_view>
#include <utility>

#include "zuvo/core/result.hpp"
#include "zuvo/package_manager/plan_validation_error.hpp"

namespace zuvo::package_manager::plan {

inline constexpr std::size_t kMaxNpmNameBytes = 214;

// The package a source text names: for "npm:" and "git:" texts the part of the
// rest before its last "@" (the npm name, or host/owner/repository); for any
// other text the text before its last "@". The whole text (or rest) when there
// is no "@". Compared byte for byte, so case matters.
std::string_view source_identity(std::string_view text);

class CanonicalSource {
 public:
  // Keeps the text byte for byte as given (no trimming, no case change).
  // Refuses with UnsupportedSource (carrying the text back), InvalidNpmSource
  // or InvalidGitSource.
  static core::Result<CanonicalSource, PlanValidationError> parse(std::string text);

  const std::string& text() const { return text_; }
  std::string_view identity() const { return source_identity(text_); }

  friend bool operator==(const CanonicalSource&, const CanonicalSource&) = default;
  friend auto operator<=>(const CanonicalSource&, const CanonicalSource&) = default;

 private:
  explicit CanonicalSource(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace zuvo::package_manager::plan
