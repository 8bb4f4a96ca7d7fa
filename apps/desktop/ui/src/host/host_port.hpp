#pragma once
// HostPort: the page's only road to the desktop host, as JSON text. In the
// browser it is the page snippet (SnippetPort: zuvoHasShell, zuvoInvokeJson,
// zuvoStartPi); in native tests it is ScriptedPort, a test double beside the
// tests (tests/support/scripted_port.hpp). Page code does not call it
// directly: use invoke_command / start_pi (invoke.hpp), which decode the reply
// and turn every failure into one message.
//
// Thread: the page's script thread; every callback runs on it, after the
// call that registered it has returned.

#include <functional>
#include <optional>
#include <string>

namespace zuvo::desktop_ui::host {

class HostPort {
 public:
  // The reply envelope text, or nullopt when the snippet's promise rejected
  // or resolved with something that is not text.
  using ReplyHandler = std::function<void(std::optional<std::string>)>;
  // One Pi output channel message, as JSON text.
  using MessageHandler = std::function<void(std::string)>;

  virtual ~HostPort() = default;
  virtual bool has_shell() = 0;
  virtual void invoke_json(std::string command, std::string args_json, ReplyHandler on_reply) = 0;
  // pi_start: the snippet creates the channel; messages may arrive before
  // the reply and keep arriving after it.
  virtual void start_pi(std::string args_json, MessageHandler on_message,
                        ReplyHandler on_reply) = 0;
  // Tells the host that one channel message has been handled. The host sends
  // only a small window of messages ahead of those the page has handled, so a
  // message that is never acknowledged holds Pi back for good.
  virtual void acknowledge_message() = 0;
};

}  // namespace zuvo::desktop_ui::host
