#pragma once
// The host's twenty commands in registration order. Each command's body and
// records live in its own module; this table is the one place that names them.

#include <span>

#include "zuvo/desktop_host/command.hpp"

namespace zuvo::desktop_host {

std::span<const Command> command_table();

}  // namespace zuvo::desktop_host
