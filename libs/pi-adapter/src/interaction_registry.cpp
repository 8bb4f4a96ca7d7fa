/*
 * Keeps track of extension interface requests by id. Dialog requests are booked as pending with an
 * optional deadline, while unknown and display-only methods go straight into a bounded record of
 * terminal outcomes. Each registration first moves pending requests whose deadline has passed into
 * that record as Expired. When pending is full, the earliest booking is evicted as Expired; the
 * terminal record forgets its earliest ids beyond kTerminalCapacity. The clock is a passed-in
 * function, with the monotonic clock as default.
 */
#include "zuvo/pi_adapter/interaction_registry.hpp"

#include <utility>

namespace zuvo::pi_adapter {
namespace {

using pi_protocol::ExtensionUiMethod;

// Only these four methods are booked as pending; every other known method is recorded as
// DisplayOnly.
bool is_dialog(ExtensionUiMethod method) {
  switch (method) {
    case ExtensionUiMethod::Select:
    case ExtensionUiMethod::Confirm:
    case ExtensionUiMethod::Input:
    case ExtensionUiMethod::Editor:
      return true;
    default:
      return false;
  }
}

// now + timeout, or none when the sum lies beyond the clock's range.
std::optional<MonotonicClock::time_point> deadline_after(MonotonicClock::time_point now,
                                                         std::uint64_t timeout_ms) {
  using std::chrono::milliseconds;
  // duration_cast truncates toward zero, so max_ms never exceeds the real headroom and now plus
  // max_ms cannot overflow.
  const auto headroom = MonotonicClock::time_point::max() - now;
  const auto max_ms = std::chrono::duration_cast<milliseconds>(headroom).count();
  // Comparing as unsigned keeps a huge timeout from wrapping when cast to the signed count; a
  // timeout out of range leaves the request without a deadline, so it never expires.
  if (max_ms < 0 || timeout_ms > static_cast<std::uint64_t>(max_ms)) return std::nullopt;
  return now + milliseconds(static_cast<milliseconds::rep>(timeout_ms));
}

}  // namespace

InteractionRegistry::InteractionRegistry() : InteractionRegistry(&MonotonicClock::now) {}

InteractionRegistry::InteractionRegistry(Clock clock) : clock_(std::move(clock)) {}

void InteractionRegistry::register_request(const pi_protocol::ExtensionUiRequest& request) {
  // Expiring first means an id that just expired is already terminal, so a repeat of it is ignored
  // below.
  expire_due();
  const ExtensionUiMethod method = request.method();
  if (method == ExtensionUiMethod::Unknown) {
    // insert_or_assign replaces the kind of an id already recorded but keeps its place in the
    // eviction order.
    remember_terminal(request.id, InteractionTerminal::Unsupported);
    return;
  }
  if (!is_dialog(method)) {
    remember_terminal(request.id, InteractionTerminal::DisplayOnly);
    return;
  }
  // A repeated id, pending or terminal, keeps its first booking and deadline.
  if (pending_.count(request.id) != 0 || terminal_.count(request.id) != 0) return;

  std::optional<MonotonicClock::time_point> deadline;
  if (const auto timeout = request.timeout_ms()) deadline = deadline_after(clock_(), *timeout);

  if (pending_.size() >= kPendingCapacity) {
    // The id is copied because remove_pending erases the entry a reference would point into.
    const std::string oldest = pending_order_.begin()->second;
    remove_pending(oldest);
    remember_terminal(oldest, InteractionTerminal::Expired);
  }
  // Order numbers grow by one per booking, so each is a unique key leading from pending_order_
  // back to its id.
  const std::uint64_t order = next_order_++;
  pending_.emplace(request.id,
                   Booked{PendingInteraction{method, request.select_options(), deadline}, order});
  pending_order_.emplace(order, request.id);
}

void InteractionRegistry::expire_due() {
  const MonotonicClock::time_point now = clock_();
  std::vector<std::string> due;
  for (const auto& [id, booked] : pending_) {
    // Ids are gathered first because erasing from pending_ inside this loop would break the
    // iteration; a deadline equal to now counts as due.
    if (booked.interaction.deadline && *booked.interaction.deadline <= now) due.push_back(id);
  }
  for (const std::string& id : due) {
    remove_pending(id);
    remember_terminal(id, InteractionTerminal::Expired);
  }
}

void InteractionRegistry::remember_terminal(const std::string& id, InteractionTerminal kind) {
  const auto [it, inserted] = terminal_.insert_or_assign(id, kind);
  if (inserted) terminal_order_.push_back(id);
  // With one id over the cap, the single oldest id is forgotten, so terminal_ and terminal_order_
  // stay the same size.
  while (terminal_order_.size() > kTerminalCapacity) {
    terminal_.erase(terminal_order_.front());
    terminal_order_.pop_front();
  }
}

void InteractionRegistry::remove_pending(const std::string& id) {
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // Both indexes are updated together so that pending_order_ never names an id missing from
  // pending_.
  pending_order_.erase(it->second.order);
  pending_.erase(it);
}

const PendingInteraction* InteractionRegistry::pending(const std::string& id) const {
  const auto it = pending_.find(id);
  // The pointer points into the map and stays valid only until pending_ next changes.
  return it == pending_.end() ? nullptr : &it->second.interaction;
}

std::optional<InteractionTerminal> InteractionRegistry::terminal(const std::string& id) const {
  const auto it = terminal_.find(id);
  if (it == terminal_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zuvo::pi_adapter
