#pragma once
// The one-time setup step: the local database becomes application state.

#include <filesystem>
#include <string>
#include <string_view>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/state_registry.hpp"
#include "zuvo/desktop_shell/application.hpp"

namespace zuvo::desktop_host {

inline constexpr std::string_view kDatabaseFileName = "zuvo-local.sqlite3";
inline constexpr std::string_view kDatabaseOpenFailed = "本地数据操作失败，请重试并保留诊断信息。";

// Creates `data_dir` with its missing parents, opens (creating and migrating)
// the database file in it and registers DesktopStore. The store's own error is
// not passed on: a failed open reports only kDatabaseOpenFailed.
core::Result<void, std::string> open_desktop_store(StateRegistry& states,
                                                   const std::filesystem::path& data_dir);

// The shell's setup hook: the application's data directory, then
// open_desktop_store.
core::Result<void, std::string> setup(desktop_shell::Application& application);

}  // namespace zuvo::desktop_host
