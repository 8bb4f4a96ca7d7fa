#pragma once

#include <cstddef>
#include <cstdint>

#include "app/app_state.hpp"
#include "dom/ui.hpp"
#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::workspace {

// A browser's appendData copies the text node's whole text, so one node that
// took every delta of a long reply would make each delta cost as much as the
// reply so far. An entry's text is drawn instead into a run of text nodes,
// each filled up to about this many bytes, which read as one text on the page.
inline constexpr std::size_t kTextRunBytes = 4096;

// The newest entry is drawn at once when it changes, and while it keeps changing at most once
// per this interval. Each time a reply's box grows the browser paints its shadow anew, at a cost
// that grows with the reply: a long reply drawn at every frame of a fast stream leaves the page
// no time to take a click.
inline constexpr std::uint32_t kStreamDrawInterval = 100;  // milliseconds

// The conversation entries of the application state, one article per entry (label and text, text
// only as text), or the empty state while there are none. A streamed reply costs a text append
// (or a new text node) per draw, paced by kStreamDrawInterval: only the newest entry follows the
// entries, and it draws only what is new. While a stop is on its way the newest entry is not
// drawn; what came meanwhile is drawn once the stop has ended.
void stream_entries_view(dom::Ui& ui, const app::AppState& state, dom::Place place);

}  // namespace zuvo::desktop_ui::workspace
