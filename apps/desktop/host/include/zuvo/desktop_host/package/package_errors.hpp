#pragma once
// The fixed sentences of package management. Library errors carry no user
// text; these are the only ways a package failure reaches the page.

#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/package_manager/package_manager_error.hpp"

namespace zuvo::desktop_host::package {

HostError pi_not_found();
HostError version_unverified();
// package_install or package_update_confirm while the host has no verifier.
HostError install_disabled();
// Signature, expiry, profile, source, digest, risk or compatibility block refused.
HostError rejected_plan();
HostError incompatible();
HostError confirmation_required();
HostError source_changed();
// A package command could not be started, waited for or read, or it had not
// ended within its time limit.
HostError command_not_run();
// A package command ran and did not report success (one stopped at its time
// limit included).
HostError command_failed();
// A listing could not be trusted, or did not confirm the expected state.
HostError state_unverified();

// Payloads (paths, system errors, source lists) are dropped here.
HostError map_package_error(const package_manager::runner::PackageManagerError& error);

}  // namespace zuvo::desktop_host::package
