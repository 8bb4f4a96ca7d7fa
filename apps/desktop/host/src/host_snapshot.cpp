/*
 * Describes the running host to the page. It holds a compile-time platform triple, the wire names
 * for its statuses, and a JSON writer with a fixed member order. A coroutine asks the Pi runtime
 * whether it is connected.
 */
#include "zuvo/desktop_host/host_snapshot.hpp"

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host {

PlatformSnapshot PlatformSnapshot::current() {
#if defined(__APPLE__) && defined(__aarch64__)
  return {"macos", "aarch64", "unix"};
#elif defined(__linux__) && defined(__x86_64__)
  return {"linux", "x86_64", "unix"};
#else
#error "no platform snapshot for this build target"
#endif
}

std::string_view wire_name(RuntimeStatus status) {
  switch (status) {
    case RuntimeStatus::Ready:
      break;
  }
  return "ready";
}

std::string_view wire_name(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::Connected:
      return "connected";
    case ConnectionStatus::NotConnected:
      break;
  }
  return "notConnected";
}

// The platform object is written into its own string first and spliced in with raw. A failure in
// the nested object therefore returns before the outer object is started.
core::Result<std::string, core::JsonWriteError> write_json(const HostSnapshot& snapshot) {
  std::string platform;
  core::OrderedObjectWriter platform_writer(platform);
  platform_writer.string("os", snapshot.platform.os)
      .string("arch", snapshot.platform.arch)
      .string("family", snapshot.platform.family);
  ZUVO_TRY_VOID(platform_writer.finish());

  std::string out;
  core::OrderedObjectWriter writer(out);
  writer.unsigned_integer("schemaVersion", snapshot.schema_version)
      .string("zuvoVersion", snapshot.zuvo_version)
      .raw("platform", platform)
      .string("runtimeStatus", wire_name(snapshot.runtime_status))
      .string("piStatus", wire_name(snapshot.pi_status))
      .string("cloudStatus", wire_name(snapshot.cloud_status));
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

// Only pi_status is filled in here; every other field keeps the value a default-constructed
// HostSnapshot holds.
boost::asio::awaitable<HostSnapshot> host_snapshot(std::shared_ptr<const pi::PiRuntime> runtime) {
  HostSnapshot snapshot;
  const bool connected = co_await runtime->is_connected();
  snapshot.pi_status = connected ? ConnectionStatus::Connected : ConnectionStatus::NotConnected;
  co_return snapshot;
}

}  // namespace zuvo::desktop_host
