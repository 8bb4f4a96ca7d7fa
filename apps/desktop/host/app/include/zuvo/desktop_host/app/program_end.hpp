#pragma once
// The end of the program: no child the host started outlives it.

#include <memory>

#include "zuvo/desktop_host/pi/pi_runtime.hpp"

namespace zuvo::desktop_host {

// Stops the running Pi as pi_stop does (its input closed, its process group
// killed once the shutdown grace is over) while every other child (package
// commands, git) is killed with its group at once; then kills whatever is
// still running and reaps it. Blocks the calling thread until then: the
// shutdown grace and Pi's bounded drains, and a few seconds at most whatever
// Pi does. Needs the window gone first, so that no call from the page starts
// another child meanwhile.
void end_children(const std::shared_ptr<pi::PiRuntime>& pi);

}  // namespace zuvo::desktop_host
