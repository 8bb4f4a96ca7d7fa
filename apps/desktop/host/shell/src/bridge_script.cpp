/*
 * Holds the page-side bridge as one script text. It tags each call with a random per-page token
 * and a rising id, and keeps pending promises and channels in maps keyed by id. Host texts are
 * acted on only when their token matches. Acknowledgements are gathered per microtask into one
 * post.
 */
#include "zuvo/desktop_shell/bridge_script.hpp"

namespace zuvo::desktop_shell {

// Returns a view of a static constant, so the text lives for the whole program and every call
// yields the same bytes.
std::string_view bridge_script() {
  // The early return on an existing __ZUVO_SHELL__ keeps a second run from redefining properties
  // that are not configurable, which would throw. Without a zuvo message handler, post is null and
  // invoke rejects at once. acknowledge schedules a microtask only on the first call after a
  // flush; three calls in one task post {"acknowledged":3}. A reply for an unknown id is dropped.
  // A channel message that no channel takes is acknowledged here, so the host's window still
  // moves.
  static constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__ZUVO_SHELL__")) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers ? handlers.zuvo : undefined;
  const post = handler ? handler.postMessage.bind(handler) : null;
  const random = new Uint8Array(16);
  crypto.getRandomValues(random);
  const token = Array.from(random, (b) => b.toString(16).padStart(2, "0")).join("");
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;

  class Channel {
    constructor() {
      const id = nextChannel++;
      Object.defineProperty(this, "id", { value: id, enumerable: true });
      this.onmessage = () => {};
      channels.set(id, this);
    }
    toJSON() {
      return { __zuvoChannel: this.id };
    }
  }

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      if (post === null) {
        reject("desktop shell bridge is not available");
        return;
      }
      const id = nextCall++;
      let text;
      try {
        // The call travels as text inside the record, so token and id stay
        // readable whatever the call holds and the host can always answer.
        const call = JSON.stringify({
          command: String(command), args: args === undefined ? {} : args,
        });
        text = JSON.stringify({ token, id, call });
      } catch (error) {
        reject(String(error));
        return;
      }
      pending.set(id, { resolve, reject });
      try {
        post(text);
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  // The shell keeps only a bounded window of channel messages ahead of those the
  // page has handled. The page says when it has handled one; the counts of one
  // turn of the event loop go to the shell as one message.
  let handled = 0;
  function acknowledge() {
    if (post === null || handled++ > 0) return;
    queueMicrotask(() => {
      const count = handled;
      handled = 0;
      try {
        post(JSON.stringify({ acknowledged: count }));
      } catch (error) {
        // The view is going away; nothing waits for this page any more.
      }
    });
  }

  function deliver(text) {
    const message = JSON.parse(text);
    if (message.token !== token) return;
    if (message.kind === "reply") {
      const call = pending.get(message.id);
      if (call === undefined) return;
      pending.delete(message.id);
      if (message.ok) call.resolve(message.value);
      else call.reject(message.error);
    } else if (message.kind === "channel") {
      const channel = channels.get(message.id);
      if (channel !== undefined && typeof channel.onmessage === "function") {
        channel.onmessage(message.message);
      } else {
        // Nobody will handle it, so nobody else would acknowledge it.
        acknowledge();
      }
    }
  }

  Object.defineProperty(window, "__zuvoShellDeliver", { value: deliver });
  Object.defineProperty(window, "__ZUVO_SHELL__", {
    value: Object.freeze({ core: Object.freeze({ invoke, Channel, acknowledge }) }),
    enumerable: true,
  });
})();
)JS";
  return kScript;
}

}  // namespace zuvo::desktop_shell
