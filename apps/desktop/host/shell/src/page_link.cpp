/*
 * Carries texts from any thread to the page and reads what the page sends back. post() and
 * post_channel() queue a text under the mutex, and the first post after a drain hands one drain
 * task to `schedule_`. drain() then passes every text still meant for the current page to
 * `deliver_`, in the order it was posted. Each page has a generation number: begin_page() moves to
 * the next one, and close() ends all delivery, so anything posted for an older page is dropped.
 * Channel messages also count against a window of messages and bytes until the page acknowledges
 * them, and waiters are woken when the window has room again. The free functions read the page's
 * calls and acknowledgements, build reply and channel texts, and split deliveries into script
 * calls.
 */
#include "zuvo/desktop_shell/page_link.hpp"

#include <utility>

#include "zuvo/core/json_reader.hpp"
#include "zuvo/core/json_writer.hpp"

namespace zuvo::desktop_shell {
namespace {

constexpr std::string_view kInvalidReply = R"("the host produced a reply that is not JSON")";

// Builds an object with no closing brace, so callers append their own fields and then '}'. For
// example, kind "reply", token "ab" and id 7 give {"kind":"reply","token":"ab","id":7.
std::string message_head(std::string_view kind, std::string_view token, std::uint64_t id) {
  std::string out = R"({"kind":")";
  out += kind;
  out += R"(","token":)";
  // Tokens come from the bridge as hexadecimal text; writing cannot fail for
  // them, and anything else was refused when the call was parsed.
  (void)core::append_json_string(token, out);
  out += R"(,"id":)";
  out += std::to_string(id);
  return out;
}

bool is_json_text(std::string_view text) {
  // nlohmann's accept() is iterative, checks UTF-8 inside strings and refuses
  // a NUL byte, so a text it accepts is one the page's JSON.parse reads.
  return nlohmann::json::accept(text.begin(), text.end());
}

}  // namespace

PageLink::PageLink(Schedule schedule, Deliver deliver)
    : schedule_(std::move(schedule)), deliver_(std::move(deliver)) {}

// Moving to the next generation rejects every later post made for the old page and every item
// already queued for it. The window starts empty, so all waiters are woken, outside the lock,
// which lets a wake call back into the link.
void PageLink::begin_page() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    generation_.fetch_add(1);
    in_flight_sizes_.clear();
    in_flight_bytes_ = 0;
    waiters = take_room_waiters_locked();
  }
  for (auto& wake : waiters) wake();
}

// With closed_ set, take_room_waiters_locked() hands over every waiter. Each one then sees
// has_room() return true, and its next post fails.
void PageLink::close() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    closed_.store(true);
    waiters = take_room_waiters_locked();
  }
  for (auto& wake : waiters) wake();
}

bool PageLink::post(std::uint64_t generation, std::string text) {
  return enqueue(generation, std::move(text), false);
}

// Only channel messages use the window; replies from post() are never held back by it.
bool PageLink::post_channel(std::uint64_t generation, std::string text) {
  return enqueue(generation, std::move(text), true);
}

// A closed link or an older generation reports room, so a sender never waits forever; its next
// post returns false instead.
bool PageLink::has_room(std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  return closed_.load() || generation != generation_.load() || !window_full_locked();
}

// The wake is stored only while the link is open and the window is full. Otherwise it runs at
// once, after the lock is released.
void PageLink::notify_room(std::function<void()> wake) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_.load() && window_full_locked()) {
      room_waiters_.push_back(std::move(wake));
      return;
    }
  }
  wake();
}

// Entries leave in the order they were sent. For example, with sizes 10, 20 and 30 in flight, a
// count of 2 leaves one entry holding 30 bytes.
void PageLink::acknowledge(std::uint64_t count) {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    // A page that acknowledges more than it was sent (a late acknowledgement of
    // the page before it) must not open the window wider.
    for (std::uint64_t i = 0; i < count && !in_flight_sizes_.empty(); ++i) {
      in_flight_bytes_ -= in_flight_sizes_.front();
      in_flight_sizes_.pop_front();
    }
    waiters = take_room_waiters_locked();
  }
  for (auto& wake : waiters) wake();
}

std::size_t PageLink::in_flight() {
  std::lock_guard lock(mutex_);
  return in_flight_sizes_.size();
}

std::size_t PageLink::bytes_in_flight() {
  std::lock_guard lock(mutex_);
  return in_flight_bytes_;
}

// The window is full when either limit is reached; a count equal to kWindowMessages already counts
// as full.
bool PageLink::window_full_locked() const {
  return in_flight_sizes_.size() >= kWindowMessages || in_flight_bytes_ >= kWindowBytes;
}

// Waiters stay queued while the window is still full, unless the link is closed.
std::vector<std::function<void()>> PageLink::take_room_waiters_locked() {
  if (!closed_.load() && window_full_locked()) return {};
  return std::exchange(room_waiters_, {});
}

// Replies and channel messages share one queue, so they keep the order the host produced them in.
// drain_scheduled_ merges many posts into one scheduled drain. The weak pointer means a task that
// runs after the link is gone does nothing.
bool PageLink::enqueue(std::uint64_t generation, std::string text, bool channel) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock that begin_page() takes, so a message counted in
    // the window is never one of a page that was replaced meanwhile.
    if (closed_.load() || generation != generation_.load()) return false;
    if (channel) {
      in_flight_sizes_.push_back(text.size());
      in_flight_bytes_ += text.size();
    }
    queue_.push_back({generation, std::move(text)});
    schedule = !drain_scheduled_;
    drain_scheduled_ = true;
  }
  if (schedule) {
    schedule_([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drain();
    });
  }
  return true;
}

// The flag is cleared before `deliver_` runs, so a post made during delivery schedules a fresh
// drain instead of being stranded.
void PageLink::drain() {
  std::deque<Pending> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    drain_scheduled_ = false;
  }
  std::vector<std::string> texts;
  texts.reserve(batch.size());
  for (Pending& item : batch) {
    // Checked again here: the page may have been replaced after the post.
    if (closed_.load() || item.generation != generation_.load()) continue;
    texts.push_back(std::move(item.text));
  }
  if (!texts.empty()) deliver_(std::move(texts));
}

// The call is read at two levels. If the outer object lacks a string token or an unsigned id, the
// result is Malformed with no caller, and the bridge drops it. Once both are known, every later
// failure is BadArguments and carries them, so the caller can be answered. "call" must be JSON
// text stored in a string, holding a string "command" and an object "args".
core::Result<PageCall, PageCallFailure> parse_page_call(std::string_view text) {
  auto parsed = core::read_json(text);
  if (!parsed || !parsed->is_object())
    return core::err(PageCallFailure{PageCallError::Malformed, {}, 0});
  const nlohmann::json& call = *parsed;
  auto token = call.find("token");
  auto id = call.find("id");
  if (token == call.end() || !token->is_string() || id == call.end() || !id->is_number_unsigned()) {
    return core::err(PageCallFailure{PageCallError::Malformed, {}, 0});
  }
  PageCall out;
  out.token = token->get<std::string>();
  out.id = id->get<std::uint64_t>();
  auto bad_arguments = [&out] {
    return core::err(PageCallFailure{PageCallError::BadArguments, out.token, out.id});
  };
  auto body_text = call.find("call");
  if (body_text == call.end() || !body_text->is_string()) return bad_arguments();
  auto body = core::read_json(body_text->get_ref<const std::string&>());
  if (!body || !body->is_object()) return bad_arguments();
  auto command = body->find("command");
  auto args = body->find("args");
  if (command == body->end() || !command->is_string() || args == body->end() ||
      !args->is_object()) {
    return bad_arguments();
  }
  out.command = command->get<std::string>();
  out.arguments = std::move(*args);
  return out;
}

// A reply reports ok only when reply.ok is true and its text is valid JSON. For example, ok with
// "42" gives ,"ok":true,"value":42}, while ok with text that is not JSON gives an error holding
// kInvalidReply.
std::string reply_message(std::string_view token, std::uint64_t id,
                          const desktop_host::CommandReply& reply) {
  std::string out = message_head("reply", token, id);
  bool readable = is_json_text(reply.json);
  out += reply.ok && readable ? R"(,"ok":true,"value":)" : R"(,"ok":false,"error":)";
  out += readable ? std::string_view(reply.json) : kInvalidReply;
  out += '}';
  return out;
}

// Text that is not JSON yields nullopt, so PageChannel::send returns false and queues nothing.
std::optional<std::string> channel_message(std::string_view token, std::uint64_t id,
                                           std::string_view message_json) {
  if (!is_json_text(message_json)) return std::nullopt;
  std::string out = message_head("channel", token, id);
  out += R"(,"message":)";
  out += message_json;
  out += '}';
  return out;
}

// The first text is always taken, even one larger than kBytesPerCall, so each call makes progress.
// The count stops before the text that would push the total past kBytesPerCall, and 0 is returned
// only when `first` is past the end.
std::size_t script_call_length(const std::vector<std::string>& texts, std::size_t first) {
  std::size_t count = 0;
  std::size_t bytes = 0;
  while (first + count < texts.size() && count < kMessagesPerCall) {
    bytes += texts[first + count].size();
    if (count > 0 && bytes > kBytesPerCall) break;
    ++count;
  }
  return count;
}

// Accepts only a one-member object holding a nonzero unsigned "acknowledged". Anything else falls
// through to parse_page_call().
std::optional<std::uint64_t> parse_page_acknowledgement(std::string_view text) {
  // Every call from the page comes this way first: a prompt's long text is not
  // read twice.
  constexpr std::size_t kLongest = 64;
  if (text.size() > kLongest) return std::nullopt;
  auto parsed = core::read_json(text);
  if (!parsed || !parsed->is_object() || parsed->size() != 1) return std::nullopt;
  auto count = parsed->find("acknowledged");
  if (count == parsed->end() || !count->is_number_unsigned()) return std::nullopt;
  const auto value = count->get<std::uint64_t>();
  if (value == 0) return std::nullopt;
  return value;
}

// Anything else makes open_channel return nullptr.
std::optional<std::uint64_t> channel_id(const nlohmann::json& value) {
  if (!value.is_object() || value.size() != 1) return std::nullopt;
  auto id = value.find("__zuvoChannel");
  if (id == value.end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<std::uint64_t>();
}

// The channel shares ownership of the link and keeps the generation it was opened in, so once the
// page is replaced every send fails.
PageChannel::PageChannel(std::shared_ptr<PageLink> link, std::uint64_t generation,
                         std::string token, std::uint64_t id)
    : link_(std::move(link)), generation_(generation), token_(std::move(token)), id_(id) {}

bool PageChannel::send(std::string json_text) {
  auto message = channel_message(token_, id_, json_text);
  if (!message) return false;
  return link_->post_channel(generation_, std::move(*message));
}

bool PageChannel::ready() const { return link_->has_room(generation_); }

void PageChannel::when_ready(std::function<void()> wake) { link_->notify_room(std::move(wake)); }

}  // namespace zuvo::desktop_shell
