#pragma once
// Books the interface requests of Pi's extensions by id: dialogs stay pending
// until their deadline passes, everything else is remembered as finished.
// Nothing in the host ever answers a dialog, so both sets are bounded here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zuvo/pi_protocol/rpc_message.hpp"

namespace zuvo::pi_adapter {

using MonotonicClock = std::chrono::steady_clock;

struct PendingInteraction {
  // One of the four dialog methods.
  pi_protocol::ExtensionUiMethod method;
  std::optional<std::vector<std::string>> options;
  // None: the dialog never expires.
  std::optional<MonotonicClock::time_point> deadline;

  friend bool operator==(const PendingInteraction&, const PendingInteraction&) = default;
};

enum class InteractionTerminal {
  // A dialog whose deadline passed (or that was pushed out by newer dialogs).
  Expired,
  // A request that expects no answer: a notification, status, widget, title or editor text.
  DisplayOnly,
  // A request with a method this host does not know.
  Unsupported,
};

// Not thread-safe: one registry per Pi process, used under that process's lock.
class InteractionRegistry {
 public:
  // How many ids are remembered as terminal.
  static constexpr std::size_t kTerminalCapacity = 1024;
  // How many dialogs may wait at once; dialogs are never answered, so without
  // a cap a Pi that sends dialogs without timeouts would grow this for ever.
  static constexpr std::size_t kPendingCapacity = 1024;

  using Clock = std::function<MonotonicClock::time_point()>;

  InteractionRegistry();
  // For tests: a clock other than the steady clock.
  explicit InteractionRegistry(Clock clock);

  // Expires overdue dialogs, then books the request. Never fails.
  void register_request(const pi_protocol::ExtensionUiRequest& request);

  const PendingInteraction* pending(const std::string& id) const;
  std::optional<InteractionTerminal> terminal(const std::string& id) const;
  std::size_t pending_count() const { return pending_.size(); }
  std::size_t terminal_count() const { return terminal_.size(); }

 private:
  struct Booked {
    PendingInteraction interaction;
    std::uint64_t order;
  };

  void expire_due();
  void remember_terminal(const std::string& id, InteractionTerminal kind);
  void remove_pending(const std::string& id);

  Clock clock_;
  std::deque<std::string> terminal_order_;
  std::unordered_map<std::string, Booked> pending_;
  // Pending ids by booking order, so the oldest can be found when the cap is reached.
  std::map<std::uint64_t, std::string> pending_order_;
  std::uint64_t next_order_ = 0;
  std::unordered_map<std::string, InteractionTerminal> terminal_;
};

}  // namespace zuvo::pi_adapter
