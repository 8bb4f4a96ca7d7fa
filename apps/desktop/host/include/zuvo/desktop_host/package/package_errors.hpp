#pragma once
// The fixed sentences of package management. Library errors carry no user
// text; these are the only ways a package failure reaches the page.

#include "zuvo/desktop_host/pi/host_error.hpp"
#include "zuvo/package_manager/package_manager_error.hpp"

namespace zuvo::desktop_host::package {

pi::HostError pi_not_found();
pi::HostError version_unverified();
// package_install or package_update_confirm while the host has no verifier.
pi::HostError install_disabled();
// Signature, expiry, profile, source, digest, risk or compatibility block refused.
pi::HostError rejected_plan();
pi::HostError incompatible();
pi::HostError confirmation_required();
pi::HostError source_changed();
// A package command could not be started, waited for or read, or it had not
// ended within its time limit.
pi::HostError command_not_run();
// A package command ran and did not report success (one stopped at its time
// limit included).
pi::HostError command_failed();
// A listing could not be trusted, or did not confirm the expected state.
pi::HostError state_unverified();

// Payloads (paths, system errors, source lists) are dropped here.
pi::HostError map_package_error(const package_manager::runner::PackageManagerError& error);

}  // namespace zuvo::desktop_host::package
