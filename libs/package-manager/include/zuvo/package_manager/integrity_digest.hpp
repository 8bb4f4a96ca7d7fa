#pragma once

#include <string>
#include <utility>

#include "zuvo/core/result.hpp"
#include "zuvo/package_manager/plan_validation_error.hpp"

namespace zuvo::package_manager::plan {

// "sha256:" and 64, or "sha512:" and 128, lower-case hexadecimal digits; kept verbatim.
class IntegrityDigest {
 public:
  static core::Result<IntegrityDigest, PlanValidationError> parse(std::string text);

  const std::string& text() const { return text_; }

  friend bool operator==(const IntegrityDigest&, const IntegrityDigest&) = default;

 private:
  explicit IntegrityDigest(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

}  // namespace zuvo::package_manager::plan
