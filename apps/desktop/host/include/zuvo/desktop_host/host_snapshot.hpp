#pragma once
// The host's description of itself to the page: format version, host version,
// build platform and the status of the host, of Pi and of the cloud.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"

namespace zuvo::desktop_host {

inline constexpr std::uint16_t kHostSnapshotSchemaVersion = 1;
inline constexpr std::string_view kZuvoVersion = "0.1.0";

// The build target, fixed at compile time.
struct PlatformSnapshot {
  std::string_view os;
  std::string_view arch;
  std::string_view family;

  static PlatformSnapshot current();

  friend bool operator==(const PlatformSnapshot&, const PlatformSnapshot&) = default;
};

enum class RuntimeStatus : std::uint8_t { Ready };
enum class ConnectionStatus : std::uint8_t { Connected, NotConnected };

std::string_view wire_name(RuntimeStatus status);
std::string_view wire_name(ConnectionStatus status);

struct HostSnapshot {
  std::uint16_t schema_version = kHostSnapshotSchemaVersion;
  std::string_view zuvo_version = kZuvoVersion;
  PlatformSnapshot platform = PlatformSnapshot::current();
  RuntimeStatus runtime_status = RuntimeStatus::Ready;
  ConnectionStatus pi_status = ConnectionStatus::NotConnected;
  ConnectionStatus cloud_status = ConnectionStatus::NotConnected;

  friend bool operator==(const HostSnapshot&, const HostSnapshot&) = default;
};

// Compact JSON with the members in the order "schemaVersion", "zuvoVersion",
// "platform" ("os", "arch", "family"), "runtimeStatus", "piStatus", "cloudStatus".
core::Result<std::string, core::JsonWriteError> write_json(const HostSnapshot& snapshot);

// The body of app_bootstrap and diagnostics_probe: the snapshot with "piStatus"
// read from the Pi lifecycle. Never fails.
boost::asio::awaitable<HostSnapshot> host_snapshot(std::shared_ptr<const pi::PiRuntime> runtime);

}  // namespace zuvo::desktop_host
