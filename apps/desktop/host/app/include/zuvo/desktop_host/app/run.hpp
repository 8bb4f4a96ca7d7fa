#pragma once
// The host's start-up.

#include <span>
#include <string_view>

namespace zuvo::desktop_host {

// Reads the command line (the arguments after the program name; see
// parse_start_flags), builds the application and hands the main thread to its
// event loop. Returns the process's exit status: 1 after a start-up failure
// (reported as one line on standard error), otherwise what the shell's loop
// ends with. Only a development build accepts a development server.
int run(std::span<const std::string_view> args, bool development_build);

}  // namespace zuvo::desktop_host
