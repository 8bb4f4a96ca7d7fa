/*
 * Checks that a labelled value is a nonempty identifier of at most kMaxIdentifierBytes bytes, made
 * only of ASCII letters, digits, dot, dash and underscore.
 */
#include "zuvo/package_manager/identifier.hpp"

namespace zuvo::package_manager::plan {

core::Result<void, PlanValidationError> validate_identifier(std::string_view label,
                                                            std::string_view value) {
  bool ok = !value.empty() && value.size() <= kMaxIdentifierBytes;
  for (std::size_t i = 0; ok && i < value.size(); ++i) {
    const char c = value[i];
    ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
  }
  // The error carries only the label, such as "profile id", and never the rejected value.
  if (!ok) return core::err(PlanValidationError::InvalidIdentifier{std::string(label)});
  return {};
}

}  // namespace zuvo::package_manager::plan
