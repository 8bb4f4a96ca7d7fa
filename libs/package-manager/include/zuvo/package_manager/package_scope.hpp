#pragma once

namespace zuvo::package_manager::plan {

// Where a package lives in a profile. User sorts before Project, which is the
// order of source lists. Project packages are installed and removed with "-l".
enum class PackageScope { User, Project };

}  // namespace zuvo::package_manager::plan
