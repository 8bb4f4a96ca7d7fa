#pragma once
// The host's command dispatcher: the handler the shell calls for every call
// that passed the window's allow-list.

#include <span>
#include <string_view>

#include "zuvo/desktop_host/invocation.hpp"
#include "zuvo/desktop_host/state_registry.hpp"

namespace zuvo::desktop_host {

// Runs the named command: to its end on the calling (main) thread for the
// synchronous commands, or as a detached task for the others, in which case it
// returns at once. True when the name is one of the commands; `resolve` is then
// called exactly once, now or later, from any thread. False when no command
// has that name: `resolve` is not called and the caller answers with its own
// not-found error.
bool dispatch(StateRegistry& states, Invocation invocation);

// The twenty command names in table order; the shell builds its allow-list
// from them.
std::span<const std::string_view> command_names();

}  // namespace zuvo::desktop_host
