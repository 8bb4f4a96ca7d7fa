#pragma once
// The one road from any thread to the page: replies and channel messages go
// through a single FIFO that the main thread drains, so the page sees them in
// the order the host produced them.
//
// Flow control: the page acknowledges each channel message once it has handled
// it, in the order it was delivered. A channel message is in flight from its
// post to its acknowledgement, and the window is full once kWindowMessages
// messages or kWindowBytes of message text are in flight, whichever comes
// first. The count bounds the page's backlog of small messages (and how long a
// reply can wait behind them); the bytes bound the memory of large ones, as Pi
// sends when every update repeats the whole answer so far. A sender that keeps
// pace with the page asks has_room() before each channel message and waits for
// notify_room() while the window is full, so the FIFO never holds more than
// the window (the bytes by at most the one message that filled it) and a reply
// waits behind at most that much. Replies are never held back.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/invocation.hpp"

namespace zuvo::desktop_shell {

// Thread-safe. A page generation counts the pages the view has committed;
// anything queued for an earlier generation is dropped instead of reaching the
// page that replaced it.
class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  // Many small messages travel together: too small a window leaves the page
  // waiting a round trip for more while the stream is throttled. Few large ones
  // do: what is in flight is work queued ahead of the user's next click, and a
  // click on 停止 in the middle of updates that repeat the whole answer took
  // about twice as long behind 512 KiB as behind 128 KiB.
  static constexpr std::size_t kWindowMessages = 1024;
  static constexpr std::size_t kWindowBytes = 128 * 1024;

  // Runs a task on the main thread later. Must be callable from any thread.
  using Schedule = std::function<void(std::function<void()>)>;
  // Hands the page the message texts of one drain, in order; never none. Called on the main
  // thread only.
  using Deliver = std::function<void(std::vector<std::string> texts)>;

  PageLink(Schedule schedule, Deliver deliver);

  std::uint64_t generation() const { return generation_.load(); }

  // Main thread: a new page was committed (or the old one died). The old
  // page's messages in flight no longer count.
  void begin_page();
  // Main thread: the view is gone for good; nothing is delivered any more.
  void close();

  // Any thread. Queues `text` for the page of `generation`; false when that
  // page has already been replaced or the view is gone.
  bool post(std::uint64_t generation, std::string text);
  // The same for a channel message, which is in flight until acknowledged. It
  // is queued even when the window is full: has_room() is the sender's to ask.
  bool post_channel(std::uint64_t generation, std::string text);

  // Any thread. True when the window is not full, so another channel message
  // for the page of `generation` may go (however large: one bigger than
  // kWindowBytes still goes once the window is empty), or when that page is
  // gone (a post then fails at once).
  bool has_room(std::uint64_t generation);
  // Any thread. Calls `wake` once, on any thread, when has_room() may have
  // become true: at once if the window has room now, else on an
  // acknowledgement, a new page or the close.
  void notify_room(std::function<void()> wake);

  // Main thread: the page has handled `count` more channel messages, the
  // oldest in flight.
  void acknowledge(std::uint64_t count);

  // Channel messages posted to the current page and not yet acknowledged, and
  // the bytes of their texts.
  std::size_t in_flight();
  std::size_t bytes_in_flight();

 private:
  struct Pending {
    std::uint64_t generation;
    std::string text;
  };

  bool enqueue(std::uint64_t generation, std::string text, bool channel);
  void drain();
  bool window_full_locked() const;
  // Moves out the room waiters when there is room (or nothing to wait for).
  std::vector<std::function<void()>> take_room_waiters_locked();

  Schedule schedule_;
  Deliver deliver_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::deque<Pending> queue_;     // guarded by mutex_
  bool drain_scheduled_ = false;  // guarded by mutex_
  // The text size of each message in flight, oldest first: an acknowledgement
  // releases the bytes of the messages it covers.
  std::deque<std::size_t> in_flight_sizes_;          // guarded by mutex_
  std::size_t in_flight_bytes_ = 0;                  // guarded by mutex_
  std::vector<std::function<void()>> room_waiters_;  // guarded by mutex_
};

// How many of `texts`, from `first` on, the page gets in one script call: at most
// kMessagesPerCall, and no more than kBytesPerCall of text unless the first message alone is
// larger; at least one while any is left. The page handles a call's messages in one turn of its
// event loop, so a click waits behind at most one call: a few large messages (updates that
// repeat the whole answer) make as long a turn as many small ones.
inline constexpr std::size_t kMessagesPerCall = 64;
inline constexpr std::size_t kBytesPerCall = 64 * 1024;
static_assert(kMessagesPerCall < PageLink::kWindowMessages);
std::size_t script_call_length(const std::vector<std::string>& texts, std::size_t first);

// An acknowledgement from the page's bridge, {"acknowledged": count}: the
// count of channel messages handled, at least 1; nullopt for any other text.
std::optional<std::uint64_t> parse_page_acknowledgement(std::string_view text);

// One call from the page, as the bridge posts it.
struct PageCall {
  std::string token;
  std::uint64_t id = 0;
  std::string command;
  nlohmann::json arguments;  // always an object
};

enum class PageCallError {
  Malformed,     // not the bridge's call record; nothing can be answered
  BadArguments,  // token and id are readable, the rest is not
};

struct PageCallFailure {
  PageCallError error;
  // Set for BadArguments, so the caller can still be answered.
  std::string token;
  std::uint64_t id = 0;
};

core::Result<PageCall, PageCallFailure> parse_page_call(std::string_view text);

// The bridge's message texts. `reply.json` and `message_json` must be JSON
// text; a reply that is not is replaced by an error string, because the page
// could not read it and its promise would never settle.
std::string reply_message(std::string_view token, std::uint64_t id,
                          const desktop_host::CommandReply& reply);
std::optional<std::string> channel_message(std::string_view token, std::uint64_t id,
                                           std::string_view message_json);

// The channel id of {"__zuvoChannel": id}, the form a page channel takes in
// the arguments.
std::optional<std::uint64_t> channel_id(const nlohmann::json& value);

// A host-to-page channel bound to the page that created it.
class PageChannel final : public desktop_host::ChannelSink {
 public:
  PageChannel(std::shared_ptr<PageLink> link, std::uint64_t generation, std::string token,
              std::uint64_t id);
  bool send(std::string json_text) override;
  bool ready() const override;
  void when_ready(std::function<void()> wake) override;

 private:
  std::shared_ptr<PageLink> link_;
  std::uint64_t generation_;
  std::string token_;
  std::uint64_t id_;
};

}  // namespace zuvo::desktop_shell
