#pragma once

#include "app/app_state.hpp"
#include "dom/ui.hpp"
#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::workspace {

// The conversation entries of the application state, one article per entry
// (label and text, text only as text), or the empty state while there are
// none. A streamed reply costs one text append per delta: only the newest
// entry follows the entries, and it draws only what is new.
void stream_entries_view(dom::Ui& ui, const app::AppState& state, dom::Place place);

}  // namespace zuvo::desktop_ui::workspace
