#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "components/workspace/pi_page_state.hpp"
#include "host/records.hpp"

namespace zuvo::desktop_ui::workspace {

// True when a message of the output callback made by the start attempt with
// `token` still concerns the page. Messages of a stopped or older process are
// dropped before they are read.
bool output_is_current(const app::PiRunState& state, std::uint64_t token);

// One message of the output channel made by the start attempt with `token`:
// dropped unread unless that attempt is current; a message that cannot be
// decoded blocks the stream; an item goes through the guard and is acted on.
void handle_output_message(PiPageState& state, std::uint64_t token, std::string_view text);

// Passes one decoded item through the guard and acts on it. A blocked stream
// drops every item but process_exited, which still ends the run.
void handle_output_item(PiPageState& state, const host::SequencedOutputDto& item);

// Acts on one Pi event object by its "type": message text, tool entries,
// settling, extension errors; any other type has no effect.
void handle_event(PiPageState& state, const nlohmann::json& event);

}  // namespace zuvo::desktop_ui::workspace
