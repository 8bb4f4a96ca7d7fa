/*
 * Resolves per-application data and cache directories by the XDG base-directory rules, and creates
 * directory chains with owner-only permissions. The environment is read through an
 * EnvironmentLookup callable. process_environment supplies one backed by the real environment,
 * which takes HOME from the user database when it is unset or relative. Both directory functions
 * share xdg_dir, which returns an error rather than a relative path.
 */
#include "zuvo/desktop_shell/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zuvo::desktop_shell {
namespace {

std::optional<std::string> home_from_user_database() {
  // sysconf returns -1 when the limit is indeterminate, and 16384 bytes is used as the buffer size
  // in that case.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Looks up the effective user id. A nonzero return, no entry, or an entry without a home
  // directory all yield no value.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// `variable` when it holds an absolute path (the XDG rules ignore a relative
// one), otherwise `fallback` below HOME; then `identifier`.
core::Result<std::filesystem::path, std::string> xdg_dir(std::string_view identifier,
                                                         const EnvironmentLookup& environment,
                                                         const char* variable,
                                                         const std::filesystem::path& fallback) {
  std::filesystem::path base;
  if (auto xdg = environment(variable); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else if (auto home = environment("HOME"); home && !home->empty() && home->front() == '/') {
    base = std::filesystem::path(*home) / fallback;
  } else {
    return core::err(std::string("无法确定用户数据目录：HOME 未设置。"));
  }
  return base / std::string(identifier);
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    std::string_view key(name);
    // Only HOME gets the fallback; every other variable is passed through as it is, relative or
    // not.
    if (key == "HOME" && (value == nullptr || value[0] != '/')) return home_from_user_database();
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

core::Result<std::filesystem::path, std::string> application_data_dir(
    std::string_view identifier, const EnvironmentLookup& environment) {
  return xdg_dir(identifier, environment, "XDG_DATA_HOME",
                 std::filesystem::path(".local") / "share");
}

core::Result<std::filesystem::path, std::string> application_cache_dir(
    std::string_view identifier, const EnvironmentLookup& environment) {
  return xdg_dir(identifier, environment, "XDG_CACHE_HOME", ".cache");
}

core::Result<void, std::string> create_private_directories(const std::filesystem::path& dir) {
  std::filesystem::path prefix;
  // Walked as given, never shortened lexically: "link/../y" is below the
  // link's target's parent, which is where the database is opened afterwards.
  for (const std::filesystem::path& part : dir) {
    if (part.empty()) continue;  // trailing separator
    prefix /= part;
    // Each prefix is created with mode 0700. An existing component is accepted only if stat, which
    // follows links, reports a directory, and its mode is left unchanged.
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    // An existing component that is not a directory is reported as ENOTDIR, so the message names
    // the real problem.
    if (error == EEXIST) error = ENOTDIR;
    return core::err("无法创建目录 " + prefix.string() + "：" + std::strerror(error));
  }
  return {};
}

}  // namespace zuvo::desktop_shell
