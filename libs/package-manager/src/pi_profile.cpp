/*
 * Builds a validated PiProfile. The id must pass validate_identifier, and every given directory
 * must be absolute. create takes a config directory of its own; shared takes none.
 */
#include "zuvo/package_manager/pi_profile.hpp"

#include "zuvo/core/try.hpp"
#include "zuvo/package_manager/identifier.hpp"

namespace zuvo::package_manager::plan {

core::Result<PiProfile, PlanValidationError> PiProfile::create(
    std::string id, std::filesystem::path config_directory, std::filesystem::path working_directory,
    bool no_approve) {
  ZUVO_TRY_VOID(validate_identifier("profile id", id));
  // Checks run in the order id, config directory, working directory, so only the first failure is
  // reported. A relative path such as "cfg" is refused by a path check alone, without touching the
  // file system.
  if (!config_directory.is_absolute()) {
    return core::err(PlanValidationError::PathNotAbsolute{"config directory"});
  }
  if (!working_directory.is_absolute()) {
    return core::err(PlanValidationError::PathNotAbsolute{"working directory"});
  }
  return PiProfile(std::move(id), std::move(config_directory), std::move(working_directory),
                   no_approve);
}

core::Result<PiProfile, PlanValidationError> PiProfile::shared(
    std::string id, std::filesystem::path working_directory, bool no_approve) {
  ZUVO_TRY_VOID(validate_identifier("profile id", id));
  if (!working_directory.is_absolute()) {
    return core::err(PlanValidationError::PathNotAbsolute{"working directory"});
  }
  return PiProfile(std::move(id), std::nullopt, std::move(working_directory), no_approve);
}

}  // namespace zuvo::package_manager::plan
