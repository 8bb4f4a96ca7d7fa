/*
 * Turns the application's data directory into a registered DesktopStore. The directory chain is
 * created first, then the SQLite file inside it is opened, and only after a successful open is the
 * store added to the state registry.
 */
#include "zuvo/desktop_host/app/setup.hpp"

#include <memory>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"
#include "zuvo/desktop_shell/data_dir.hpp"
#include "zuvo/local_store/local_store.hpp"

namespace zuvo::desktop_host {

core::Result<void, std::string> open_desktop_store(StateRegistry& states,
                                                   const std::filesystem::path& data_dir) {
  // A directory-creation error is passed on unchanged, unlike a failed open.
  ZUVO_TRY_VOID(desktop_shell::create_private_directories(data_dir));
  auto store = local_store::LocalStore::open(data_dir / std::string(kDatabaseFileName));
  if (!store) return core::err(std::string(kDatabaseOpenFailed));
  // DesktopStore is registered nowhere else, so this cannot find it taken.
  states.manage(std::make_shared<store::DesktopStore>(std::move(store).value()));
  return {};
}

core::Result<void, std::string> setup(desktop_shell::Application& application) {
  // If app_data_dir fails, its error is returned as the setup failure.
  ZUVO_TRY(const std::filesystem::path data_dir, application.app_data_dir());
  return open_desktop_store(application.states(), data_dir);
}

}  // namespace zuvo::desktop_host
