#include <emscripten.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "host/snippet_port.hpp"

extern "C" void zuvo_ui_deliver_reply(int call_id, const char* envelope, int is_text);
extern "C" void zuvo_ui_deliver_message(int call_id, const char* message);

// zuvoHasShell, zuvoInvokeJson, zuvoStartPi and zuvoAcknowledgeMessage are
// imported from the page snippet at the top of the binding script, so these
// bodies see them as module bindings. A rejected promise or a reply that is not
// text reaches the module as "no text", which the page reads as the fallback
// message.
// JavaScript bodies: clang-format would split "===" into "== =".
// clang-format off
EM_JS(int, zuvo_ui_has_shell, (), { return zuvoHasShell() ? 1 : 0; });

EM_JS(void, zuvo_ui_acknowledge_message, (), { zuvoAcknowledgeMessage(); });

// One body for both calls: with_channel 0 is zuvoInvokeJson(command, args),
// 1 is zuvoStartPi(args, onMessage), whose messages go to the same call id.
EM_JS(void, zuvo_ui_call, (int call_id, const char* command, const char* args_json,
                           int with_channel), {
  // Hands a text to the module for the length of one call.
  function withText(text, use) {
    var size = lengthBytesUTF8(text) + 1;
    var bytes = _malloc(size);
    stringToUTF8(text, bytes, size);
    use(bytes);
    _free(bytes);
  }
  function deliver(value) {
    var isText = typeof value === "string";
    withText(isText ? value : "", function(bytes) {
      _zuvo_ui_deliver_reply(call_id, bytes, isText ? 1 : 0);
    });
  }
  function onMessage(message) {
    withText(typeof message === "string" ? message : "null", function(bytes) {
      _zuvo_ui_deliver_message(call_id, bytes);
    });
  }
  // Read now: the module frees both texts when this function returns.
  var commandText = UTF8ToString(command);
  var argsText = UTF8ToString(args_json);
  Promise.resolve()
    .then(function() {
      return with_channel ? zuvoStartPi(argsText, onMessage)
                          : zuvoInvokeJson(commandText, argsText);
    })
    .then(deliver, function() { deliver(undefined); });
});
// clang-format on

namespace zuvo::desktop_ui::host {
namespace {

// Owned by the page's script thread; a call waits here until its reply. A
// pi_start call keeps its message handler after the reply: the channel goes
// on delivering.
struct PendingCalls {
  int next_id = 1;
  std::unordered_map<int, HostPort::ReplyHandler> replies;
  std::unordered_map<int, HostPort::MessageHandler> messages;
};

PendingCalls& pending_calls() {
  static PendingCalls calls;
  return calls;
}

}  // namespace

bool SnippetPort::has_shell() { return zuvo_ui_has_shell() != 0; }

void SnippetPort::invoke_json(std::string command, std::string args_json, ReplyHandler on_reply) {
  PendingCalls& calls = pending_calls();
  const int call_id = calls.next_id++;
  calls.replies.emplace(call_id, std::move(on_reply));
  zuvo_ui_call(call_id, command.c_str(), args_json.c_str(), 0);
}

void SnippetPort::start_pi(std::string args_json, MessageHandler on_message,
                           ReplyHandler on_reply) {
  PendingCalls& calls = pending_calls();
  const int call_id = calls.next_id++;
  calls.replies.emplace(call_id, std::move(on_reply));
  calls.messages.emplace(call_id, std::move(on_message));
  zuvo_ui_call(call_id, "pi_start", args_json.c_str(), 1);
}

void SnippetPort::acknowledge_message() { zuvo_ui_acknowledge_message(); }

}  // namespace zuvo::desktop_ui::host

extern "C" EMSCRIPTEN_KEEPALIVE void zuvo_ui_deliver_reply(int call_id, const char* envelope,
                                                           int is_text) {
  auto& replies = zuvo::desktop_ui::host::pending_calls().replies;
  const auto found = replies.find(call_id);
  if (found == replies.end()) return;
  auto on_reply = std::move(found->second);
  replies.erase(found);
  on_reply(is_text != 0 ? std::optional<std::string>(envelope) : std::nullopt);
}

extern "C" EMSCRIPTEN_KEEPALIVE void zuvo_ui_deliver_message(int call_id, const char* message) {
  auto& messages = zuvo::desktop_ui::host::pending_calls().messages;
  const auto found = messages.find(call_id);
  if (found == messages.end()) return;
  // Copied: the handler may start another call, which can rehash the table.
  auto on_message = found->second;
  on_message(message);
}
