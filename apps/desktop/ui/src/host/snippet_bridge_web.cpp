#include <emscripten.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "host/snippet_bridge.hpp"

extern "C" void zuvo_ui_deliver_reply(int call_id, const char* envelope);

// zuvoHasShell and zuvoInvokeJson are imported from the page snippet at the
// top of the binding script, so these bodies see them as module bindings.
// The snippet never rejects, so every call is answered exactly once.
// JavaScript bodies: clang-format would split "===" into "== =".
// clang-format off
EM_JS(int, zuvo_ui_has_shell, (), { return zuvoHasShell() ? 1 : 0; });

EM_JS(void, zuvo_ui_invoke_json, (int call_id, const char* command, const char* args_json), {
  zuvoInvokeJson(UTF8ToString(command), UTF8ToString(args_json)).then(function(envelope) {
    var text = typeof envelope === "string" ? envelope : "";
    var size = lengthBytesUTF8(text) + 1;
    var bytes = _malloc(size);
    stringToUTF8(text, bytes, size);
    _zuvo_ui_deliver_reply(call_id, bytes);
    _free(bytes);
  });
});
// clang-format on

namespace zuvo::desktop_ui::host {
namespace {

// Owned by the page's script thread; calls wait here until their reply.
struct PendingCalls {
  int next_id = 1;
  std::unordered_map<int, std::function<void(std::string)>> by_id;
};

PendingCalls& pending_calls() {
  static PendingCalls calls;
  return calls;
}

}  // namespace

bool has_shell() { return zuvo_ui_has_shell() != 0; }

void invoke_json(std::string_view command, std::string_view args_json,
                 std::function<void(std::string)> on_reply) {
  PendingCalls& calls = pending_calls();
  const int call_id = calls.next_id++;
  calls.by_id.emplace(call_id, std::move(on_reply));
  zuvo_ui_invoke_json(call_id, std::string(command).c_str(), std::string(args_json).c_str());
}

}  // namespace zuvo::desktop_ui::host

extern "C" EMSCRIPTEN_KEEPALIVE void zuvo_ui_deliver_reply(int call_id, const char* envelope) {
  auto& by_id = zuvo::desktop_ui::host::pending_calls().by_id;
  const auto found = by_id.find(call_id);
  if (found == by_id.end()) return;
  auto on_reply = std::move(found->second);
  by_id.erase(found);
  on_reply(envelope);
}
