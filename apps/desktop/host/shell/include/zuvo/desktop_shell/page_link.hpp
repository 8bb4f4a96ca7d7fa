#pragma once
// The one road from any thread to the page: replies and channel messages go
// through a single FIFO that the main thread drains, so the page sees them in
// the order the host produced them.

#include <atomic>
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
  // Runs a task on the main thread later. Must be callable from any thread.
  using Schedule = std::function<void(std::function<void()>)>;
  // Hands the page the message texts of one drain, in order; never none. Called on the main
  // thread only.
  using Deliver = std::function<void(std::vector<std::string> texts)>;

  PageLink(Schedule schedule, Deliver deliver);

  std::uint64_t generation() const { return generation_.load(); }

  // Main thread: a new page was committed (or the old one died).
  void begin_page();
  // Main thread: the view is gone for good; nothing is delivered any more.
  void close();

  // Any thread. Queues `text` for the page of `generation`; false when that
  // page has already been replaced or the view is gone.
  bool post(std::uint64_t generation, std::string text);

 private:
  struct Pending {
    std::uint64_t generation;
    std::string text;
  };

  void drain();

  Schedule schedule_;
  Deliver deliver_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> closed_{false};
  std::mutex mutex_;
  std::deque<Pending> queue_;
  bool drain_scheduled_ = false;
};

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

 private:
  std::shared_ptr<PageLink> link_;
  std::uint64_t generation_;
  std::string token_;
  std::uint64_t id_;
};

}  // namespace zuvo::desktop_shell
