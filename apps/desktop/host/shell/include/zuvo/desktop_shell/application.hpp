#pragma once
// The desktop shell as the host sees it: build an application from a context,
// state, a setup step and a command handler, then hand it the main thread.
// Platform-neutral; the GTK backend lives in src/gtk, a macOS one would sit
// beside it behind the same declarations.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/invocation.hpp"
#include "zuvo/desktop_host/state_registry.hpp"
#include "zuvo/desktop_shell/app_context.hpp"

namespace zuvo::desktop_shell {

class Application;

// Runs once on the main thread, right after window "main" was created and
// before any call from the page is handled. The error text is reported as the
// shell's fatal setup failure.
using SetupHook = std::function<core::Result<void, std::string>(Application&)>;

// Receives every call that passed the allow-list, on the main thread. Returns
// false when it does not know the command (it must then not resolve it).
using CommandHandler = std::function<bool(desktop_host::Invocation)>;

// Owned by the main thread.
class Application {
 public:
  virtual ~Application() = default;

  virtual desktop_host::StateRegistry& states() = 0;

  // The per-user application data directory, not created.
  virtual core::Result<std::filesystem::path, std::string> app_data_dir() const = 0;

  // Creates the window, starts loading its content and runs the setup hook.
  // run() does this in the event loop's first turn; tests that drive the loop
  // themselves call it directly.
  virtual core::Result<void, std::string> start() = 0;

  // Hands the main thread to the event loop until the window is closed (exit
  // status 0). A failed setup step is reported on standard error and ends the
  // loop with exit status 1.
  virtual int run() = 0;
};

class ApplicationBuilder {
 public:
  ApplicationBuilder();

  // Registers application-wide state; false when T is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_->manage(std::move(state));
  }

  // The registry the built application will hand out; a command handler
  // installed before build() captures it.
  std::shared_ptr<desktop_host::StateRegistry> states() const { return states_; }

  ApplicationBuilder& setup(SetupHook hook);
  ApplicationBuilder& invoke_handler(CommandHandler handler);

  // Lets a WebDriver session (WebKitWebDriver) drive window "main": the web
  // context allows automation, a session gets the main view, and the view's
  // close request closes the window. Without it, build() removes the remote
  // inspector variables from the environment before any web context exists,
  // so that an inherited WEBKIT_INSPECTOR_SERVER opens no port.
  ApplicationBuilder& automation(bool allowed);

  // Fails with a text for the user when no window can be shown (no display).
  core::Result<std::unique_ptr<Application>, std::string> build(AppContext context) &&;

 private:
  std::shared_ptr<desktop_host::StateRegistry> states_;
  SetupHook setup_;
  CommandHandler handler_;
  bool automation_ = false;
};

}  // namespace zuvo::desktop_shell
