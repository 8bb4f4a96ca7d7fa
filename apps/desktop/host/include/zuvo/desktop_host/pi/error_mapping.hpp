#pragma once
// The sentences the user sees for the adapter's failures: one function for the
// version probe, one for a start, one for everything that talks to a running Pi.

#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/pi_adapter/adapter_error.hpp"

namespace zuvo::desktop_host::pi {

HostError map_probe_error(const pi_adapter::AdapterError& error);
HostError map_start_error(const pi_adapter::AdapterError& error);
HostError map_transport_error(const pi_adapter::AdapterError& error);

}  // namespace zuvo::desktop_host::pi
