#pragma once
// The three application states as start-up registers them, over a fresh
// database in a temporary folder, for command tests.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "zuvo/desktop_host/package/package_host.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"
#include "zuvo/local_store/local_store.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::desktop_host::testing {

using zuvo::testing::TempFolder;

// A DesktopStore over a new database file in `folder`; null (and a test
// failure) when it cannot be opened.
inline std::shared_ptr<store::DesktopStore> open_test_store(const TempFolder& folder) {
  auto opened = local_store::LocalStore::open(folder.path() / "zuvo-local.sqlite3");
  if (!opened.ok()) {
    ADD_FAILURE() << "the test database did not open";
    return nullptr;
  }
  return std::make_shared<store::DesktopStore>(std::move(opened).value());
}

// Registers PiRuntime (idle), PackageHost and a DesktopStore over `folder`.
inline void register_host_states(CommandHarness& harness, const TempFolder& folder) {
  harness.manage(std::make_shared<pi::PiRuntime>());
  harness.manage(std::make_shared<package::PackageHost>());
  if (auto store = open_test_store(folder)) harness.manage(std::move(store));
}

}  // namespace zuvo::desktop_host::testing
