#include "zuvo/desktop_host/package/installation.hpp"

#include "zuvo/desktop_host/package/package_errors.hpp"
#include "zuvo/pi_adapter/discovery.hpp"
#include "zuvo/pi_adapter/probe.hpp"

namespace zuvo::desktop_host::package {

boost::asio::awaitable<core::Result<ResolvedInstallation, HostError>> resolve_installation(
    std::optional<std::string> executable, std::chrono::milliseconds probe_limit) {
  std::filesystem::path path;
  if (executable) {
    // The probe canonicalises it: a given path that does not exist is an
    // unverified version, not a missing Pi.
    path = *executable;
  } else {
    auto found = pi_adapter::discover_executable();
    if (!found.ok()) co_return core::err(pi_not_found());
    path = std::move(found).value();
  }
  const std::chrono::steady_clock::duration limit = probe_limit;
  auto probed = co_await pi_adapter::probe_version(std::move(path), limit);
  if (!probed.ok()) co_return core::err(version_unverified());
  co_return ResolvedInstallation{std::move(probed->executable), std::move(probed->version)};
}

}  // namespace zuvo::desktop_host::package
