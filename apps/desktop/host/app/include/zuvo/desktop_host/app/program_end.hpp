#pragma once
// The end of the program: no child the host started outlives it.

#include <memory>

#include "zuvo/desktop_host/pi/pi_runtime.hpp"

namespace zuvo::desktop_host {

// Stops the running Pi as pi_stop does (its input closed; SIGTERM to its
// process group, on which it ends its own tools, once half the shutdown grace
// has passed; SIGKILL once it is over) while every other child (package
// commands, git) is killed with its group at once; then kills whatever child
// is still running, and has the child keeper end what the children started in
// groups and sessions of their own (SIGTERM, its grace, SIGKILL). Blocks the
// calling thread until then: the shutdown grace and Pi's bounded drains, the
// keeper's grace, and a few seconds at most whatever Pi does. Needs the window
// gone first, so that no call from the page starts another child meanwhile.
void end_children(const std::shared_ptr<pi::PiRuntime>& pi);

}  // namespace zuvo::desktop_host
