#pragma once
// The script the shell injects at document start into the window's top frame.
// It defines window.__ZUVO_SHELL__ with core.invoke(command, args), a promise
// of the result, and core.Channel, whose instances receive host-to-page
// messages through `onmessage` and travel to the host as {"__zuvoChannel": id}.
//
// Page to host: one JSON text per call posted to the script message handler
// kBridgeHandlerName: {"token", "id", "call"}, where "call" is the JSON text of
// {"command", "args"}. Nested as text, a call the host cannot read (a lone
// surrogate, nesting too deep) still leaves token and id readable, so the
// page's promise is answered instead of waiting for ever.
// Host to page: kBridgeDeliverFunction is called with one JSON text,
// {"kind": "reply", "token", "id", "ok", "value" | "error"} or
// {"kind": "channel", "token", "id", "message"}. The token is random per page,
// so an answer meant for a page that has since been replaced is ignored.
// The page calls core.acknowledge() once it has handled a channel message (the
// bridge does so itself for a message no channel takes); the counts of one turn
// go to the host as {"acknowledged": count}, which keeps the host's window of
// messages in flight moving (page_link.hpp).

#include <string_view>

namespace zuvo::desktop_shell {

inline constexpr const char* kBridgeHandlerName = "zuvo";
inline constexpr std::string_view kBridgeDeliverFunction = "__zuvoShellDeliver";

std::string_view bridge_script();

}  // namespace zuvo::desktop_shell
