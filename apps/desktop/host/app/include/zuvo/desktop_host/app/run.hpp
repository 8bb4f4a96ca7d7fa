#pragma once
// The host's start-up.

namespace zuvo::desktop_host {

// Builds the application and hands the main thread to its event loop. Returns
// the process's exit status: 1 after a start-up failure (reported as one line
// on standard error), otherwise what the shell's loop ends with.
int run();

}  // namespace zuvo::desktop_host
