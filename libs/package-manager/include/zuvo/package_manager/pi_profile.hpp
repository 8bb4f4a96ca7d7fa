#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "zuvo/core/result.hpp"
#include "zuvo/package_manager/plan_validation_error.hpp"

namespace zuvo::package_manager::plan {

// The Pi configuration that package commands run against. Paths are checked to
// be absolute only; the host canonicalises them before building a profile.
class PiProfile {
 public:
  // A profile with its own agent directory, passed to `pi` as
  // PI_CODING_AGENT_DIR. Checks the id ("profile id"), then the config
  // directory, then the working directory.
  static core::Result<PiProfile, PlanValidationError> create(
      std::string id, std::filesystem::path config_directory,
      std::filesystem::path working_directory, bool no_approve);

  // A profile that uses Pi's own agent directory. Checks the id, then the
  // working directory.
  static core::Result<PiProfile, PlanValidationError> shared(
      std::string id, std::filesystem::path working_directory, bool no_approve);

  const std::string& id() const { return id_; }
  const std::filesystem::path& working_directory() const { return working_directory_; }
  const std::optional<std::filesystem::path>& config_directory() const { return config_directory_; }
  // True when `pi` must run with "--no-approve" instead of "--approve".
  bool no_approve() const { return no_approve_; }

 private:
  PiProfile(std::string id, std::optional<std::filesystem::path> config_directory,
            std::filesystem::path working_directory, bool no_approve)
      : id_(std::move(id)),
        working_directory_(std::move(working_directory)),
        config_directory_(std::move(config_directory)),
        no_approve_(no_approve) {}

  std::string id_;
  std::filesystem::path working_directory_;
  std::optional<std::filesystem::path> config_directory_;
  bool no_approve_;
};

}  // namespace zuvo::package_manager::plan
