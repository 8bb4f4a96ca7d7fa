#pragma once

#include <functional>
#include <string>
#include <string_view>

// The module's side of the page snippet. Browser-only: the page's script
// thread is the only thread, and every callback runs on it.
namespace zuvo::desktop_ui::host {

// True when the shell's bridge object is present (asked once, at start).
bool has_shell();

// Sends one command through the snippet; on_reply receives the reply envelope
// text exactly once, after invoke_json has returned.
void invoke_json(std::string_view command, std::string_view args_json,
                 std::function<void(std::string)> on_reply);

}  // namespace zuvo::desktop_ui::host
