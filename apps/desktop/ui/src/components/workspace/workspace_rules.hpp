#pragma once

#include <string_view>

#include "app/pi_run_state.hpp"

// What the workspace controls show and allow, computed from the state.
namespace zuvo::desktop_ui::workspace {

// Pi may take a prompt: Ready, idle, no abort under way, stream open.
bool send_condition(const app::PiRunState& run, bool stream_blocked);
bool send_button_enabled(const app::PiRunState& run, bool stream_blocked,
                         std::string_view composer_text);

bool start_enabled(bool desktop_bridge, const app::PiRunState& run, std::string_view path_text);
bool stop_enabled(const app::PiRunState& run);
bool abort_enabled(const app::PiRunState& run);

std::string_view state_badge(const app::PiRunState& run);

// The trust hint under the trust box.
std::string_view trust_hint(bool trusted);

}  // namespace zuvo::desktop_ui::workspace
