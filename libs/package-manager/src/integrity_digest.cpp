/*
 * Accepts an integrity digest only in two forms: "sha256:" with 64 lowercase hex digits, or
 * "sha512:" with 128. The text is kept unchanged inside the IntegrityDigest.
 */
#include "zuvo/package_manager/integrity_digest.hpp"

#include <algorithm>
#include <string_view>

namespace zuvo::package_manager::plan {

namespace {

bool has_form(std::string_view text, std::string_view prefix, std::size_t digits) {
  // The length is checked first, so "sha256:" with 63 digits fails before any byte is inspected.
  // Upper-case hex digits fall outside the lambda's ranges and are refused.
  if (text.size() != prefix.size() + digits || !text.starts_with(prefix)) return false;
  const std::string_view hex = text.substr(prefix.size());
  return std::all_of(hex.begin(), hex.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

core::Result<IntegrityDigest, PlanValidationError> IntegrityDigest::parse(std::string text) {
  if (!has_form(text, "sha256:", 64) && !has_form(text, "sha512:", 128)) {
    return core::err(PlanValidationError::InvalidDigest{});
  }
  return IntegrityDigest(std::move(text));
}

}  // namespace zuvo::package_manager::plan
