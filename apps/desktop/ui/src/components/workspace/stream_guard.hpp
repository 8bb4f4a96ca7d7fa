#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::desktop_ui::workspace {

// Decides which Pi output items the page accepts: only items of one process
// epoch, each exactly the next in sequence. The first gap, foreign epoch,
// unreadable message or protocol error blocks it for the rest of the process;
// only a start click or a completed stop opens it again.
// Owned by the page's script thread.
struct StreamGuard {
  std::uint64_t expected_sequence = 1;
  std::optional<std::string> epoch;
  // Set while the stream is blocked; the text says why.
  std::optional<std::string> blocked_reason;

  bool blocked() const { return blocked_reason.has_value(); }

  bool operator==(const StreamGuard&) const = default;
};

// What the guard made of one output item.
enum class GuardVerdict {
  // The item is the next one: act on it.
  accept,
  // Already seen: dropped without a word.
  drop_stale,
  // The stream was blocked before this item: only the block text is repeated.
  drop_blocked,
  // This item blocked the stream (foreign epoch or gap).
  block,
};

// Checks one item's epoch and sequence and moves the guard on. An unset epoch
// is adopted from the item, since items may arrive before the pi_start reply.
GuardVerdict admit_item(StreamGuard& guard, std::string_view epoch, std::uint64_t sequence);

// What the guard made of the epoch in the pi_start reply.
enum class EpochOffer { adopted, same, refused };

// A refused epoch blocks the stream: some item already fixed another one.
EpochOffer offer_start_epoch(StreamGuard& guard, std::string_view epoch);

// Blocks the stream with the given reason.
void block_stream(StreamGuard& guard, std::string reason);

}  // namespace zuvo::desktop_ui::workspace
