#pragma once

#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/package_manager/plan_validation_error.hpp"

namespace zuvo::package_manager::plan {

inline constexpr std::size_t kMaxIdentifierBytes = 128;

// Plan ids and profile ids: 1 to 128 bytes, each an ASCII letter or digit,
// ".", "-" or "_". Refuses with InvalidIdentifier carrying `label`.
core::Result<void, PlanValidationError> validate_identifier(std::string_view label,
                                                            std::string_view value);

}  // namespace zuvo::package_manager::plan
