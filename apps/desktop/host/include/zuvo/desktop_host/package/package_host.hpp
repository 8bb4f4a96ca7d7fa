#pragma once
// The host's application-wide handle for package management. It will hold the
// per-profile maintenance coordinator and the install-plan verifier slot (empty
// at start-up, so install and update stay refused); until package commands are
// served it holds nothing.

#include <string_view>

namespace zuvo::desktop_host::package {

class PackageHost {
 public:
  static constexpr std::string_view kStateName = "PackageHost";

  PackageHost() = default;
  PackageHost(const PackageHost&) = delete;
  PackageHost& operator=(const PackageHost&) = delete;
};

}  // namespace zuvo::desktop_host::package
