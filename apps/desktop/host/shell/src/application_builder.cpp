/*
 * Collects the state registry, setup hook, command handler and automation flag, then passes all of
 * them to the GTK backend's make_application in a single build step. The setters return the
 * builder so calls chain.
 */
#include <utility>

#include "zuvo/desktop_shell/application.hpp"

namespace zuvo::desktop_shell {

namespace gtk {
// The one platform backend this build carries.
core::Result<std::unique_ptr<Application>, std::string> make_application(
    AppContext context, std::shared_ptr<desktop_host::StateRegistry> states, SetupHook setup,
    CommandHandler handler, bool automation);
}  // namespace gtk

// The registry exists from construction, so a handler that captured states() before build() shares
// the registry that build() moves out.
ApplicationBuilder::ApplicationBuilder()
    : states_(std::make_shared<desktop_host::StateRegistry>()) {}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

ApplicationBuilder& ApplicationBuilder::automation(bool allowed) {
  automation_ = allowed;
  return *this;
}

// Rvalue-qualified: call it as std::move(builder).build(...), since it moves every member out.
core::Result<std::unique_ptr<Application>, std::string> ApplicationBuilder::build(
    AppContext context) && {
  return gtk::make_application(std::move(context), std::move(states_), std::move(setup_),
                               std::move(handler_), automation_);
}

}  // namespace zuvo::desktop_shell
