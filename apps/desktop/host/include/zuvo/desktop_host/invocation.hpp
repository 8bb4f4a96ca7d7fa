#pragma once
// One call of a named command from the page, as the shell hands it to the
// dispatcher, and the ways back to the page.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace zuvo::desktop_host {

// A host-to-page channel that the page created. Thread-safe; messages arrive in
// the order they were sent.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  // Sends one JSON text. False once the page that owns the channel is gone.
  // Never refused for lack of room: see ready().
  virtual bool send(std::string json_text) = 0;

  // Flow control. The page takes only a small window of channel messages ahead
  // of those it has handled; a sender that must keep pace with the page (Pi's
  // output) sends only when this is true. Also true once the page is gone, so
  // that the send fails at once instead of waiting for ever.
  virtual bool ready() const { return true; }
  // Calls `wake` once, on any thread, when ready() may have become true; at
  // once when it already is.
  virtual void when_ready(std::function<void()> wake) { wake(); }
};

// The answer to one call. On success `json` is the compact JSON text of the
// result; on failure it is the compact JSON text of the error value: a
// HostError object for a failed command body, a JSON string for the errors that
// come before a body runs (state, argument, not found, refused).
struct CommandReply {
  bool ok = false;
  std::string json;
};

// Delivers the reply to the page's pending call. Called exactly once per
// handled call, from any thread.
using Resolver = std::function<void(CommandReply)>;

struct Invocation {
  std::string command;
  // The argument object the page passed with the call.
  nlohmann::json arguments;
  std::string window_label;
  // Turns the page's channel value (the argument "channel") into a sink, or
  // nullptr when the value is not a channel of the calling page.
  std::function<std::shared_ptr<ChannelSink>(const nlohmann::json&)> open_channel;
  Resolver resolve;
};

}  // namespace zuvo::desktop_host
