#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "components/workspace/pi_page_state.hpp"
#include "components/workspace/stream_item.hpp"

namespace zuvo::desktop_ui::workspace {

// True when a message of the output callback made by the start attempt with
// `token` still concerns the page. Messages of a stopped or older process are
// dropped before they are read.
bool output_is_current(const PiRunState& state, std::uint64_t token);

// A message that could not be decoded blocks the stream.
void handle_unreadable_output(PiPageState& state);

// Passes one decoded item through the guard and acts on it.
void handle_output_item(PiPageState& state, const StreamItem& item);

// Acts on one Pi event object by its "type": message text, tool entries,
// settling, extension errors; any other type has no effect.
void handle_event(PiPageState& state, const nlohmann::json& event);

}  // namespace zuvo::desktop_ui::workspace
