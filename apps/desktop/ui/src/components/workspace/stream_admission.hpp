#pragma once
// How the stream guard (app/stream_guard.hpp) takes each Pi output item and
// the epoch of the pi_start reply.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/stream_guard.hpp"

namespace zuvo::desktop_ui::workspace {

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
GuardVerdict admit_item(app::StreamGuard& guard, std::string_view epoch, std::uint64_t sequence);

// What the guard made of the epoch in the pi_start reply.
enum class EpochOffer { adopted, same, refused };

// A refused epoch blocks the stream: some item already fixed another one.
EpochOffer offer_start_epoch(app::StreamGuard& guard, std::string_view epoch);

// Blocks the stream with the given reason.
void block_stream(app::StreamGuard& guard, std::string reason);

}  // namespace zuvo::desktop_ui::workspace
