/*
 * Builds a Pi profile from a profile request after resolving its directories to canonical paths of
 * existing directories. The filesystem lookup is handed to runtime::run_blocking and awaited. A
 * directory that cannot be resolved, or a profile that PiProfile refuses to create, ends as a
 * rejected plan error.
 */
#include "zuvo/desktop_host/package/profile.hpp"

#include <system_error>

#include "zuvo/core/try.hpp"
#include "zuvo/desktop_host/package/package_errors.hpp"
#include "zuvo/runtime/runtime.hpp"

namespace zuvo::desktop_host::package {

namespace {

std::optional<std::filesystem::path> canonical_existing_directory(
    const std::filesystem::path& path) {
  // Failures are reported through the error_code and any exception is also caught, so every
  // failure becomes nullopt.
  try {
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    // Follows links, so a link to a directory counts as one.
    const bool directory = std::filesystem::is_directory(canonical, error);
    if (error || !directory) return std::nullopt;
    return canonical;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

boost::asio::awaitable<core::Result<std::filesystem::path, HostError>> canonical_directory(
    std::filesystem::path path) {
  // Handed over as a named value: g++ 12 destroys a temporary passed straight
  // to a coroutine twice.
  auto find = [path = std::move(path)] { return canonical_existing_directory(path); };
  const std::optional<std::filesystem::path> canonical =
      co_await runtime::run_blocking(std::move(find));
  if (!canonical) co_return core::err(rejected_plan());
  core::Result<std::filesystem::path, HostError> found(*canonical);
  co_return found;
}

boost::asio::awaitable<core::Result<package_manager::plan::PiProfile, HostError>> build_profile(
    PackageProfileRequest request) {
  using package_manager::plan::PiProfile;
  // A project that is not trusted sets no_approve.
  const bool no_approve = !request.project_trusted;
  std::filesystem::path working_directory = request.working_directory;
  if (request.kind == PackageProfileRequest::Kind::Isolated) {
    // An isolated request without profile_directory falls back to an empty path, which then goes
    // through the same directory check.
    std::filesystem::path profile_directory = request.profile_directory.value_or(std::string());
    // The profile directory is resolved before the working directory, and the first failure ends
    // the build.
    ZUVO_CO_TRY(std::filesystem::path config,
                co_await canonical_directory(std::move(profile_directory)));
    ZUVO_CO_TRY(std::filesystem::path working,
                co_await canonical_directory(std::move(working_directory)));
    auto profile =
        PiProfile::create(std::move(request.id), std::move(config), std::move(working), no_approve);
    if (!profile.ok()) co_return core::err(rejected_plan());
    co_return std::move(profile).value();
  }
  ZUVO_CO_TRY(std::filesystem::path working,
              co_await canonical_directory(std::move(working_directory)));
  // A shared profile needs only the canonical working directory.
  auto profile = PiProfile::shared(std::move(request.id), std::move(working), no_approve);
  if (!profile.ok()) co_return core::err(rejected_plan());
  co_return std::move(profile).value();
}

}  // namespace zuvo::desktop_host::package
