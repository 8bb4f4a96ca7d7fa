/*
 * Moves a StreamGuard through the Pi output items and the pi_start epoch. The first epoch seen is
 * kept. Sequence numbers must arrive exactly in order from expected_sequence. Any mismatch records
 * a block reason, which stays until the guard is replaced.
 */
#include "components/workspace/stream_admission.hpp"

#include <limits>
#include <utility>

#include "components/workspace/workspace_texts.hpp"

namespace zuvo::desktop_ui::workspace {

using app::StreamGuard;

GuardVerdict admit_item(StreamGuard& guard, std::string_view epoch, std::uint64_t sequence) {
  if (guard.blocked()) return GuardVerdict::drop_blocked;
  if (!guard.epoch) {
    guard.epoch = std::string(epoch);
  } else if (*guard.epoch != epoch) {
    block_stream(guard, std::string(texts::foreign_epoch));
    return GuardVerdict::block;
  }
  // Example: with 5 expected, item 3 is dropped as stale, item 7 blocks with a gap from 5 to 7,
  // and item 5 is accepted and makes 6 expected.
  if (sequence < guard.expected_sequence) return GuardVerdict::drop_stale;
  if (sequence > guard.expected_sequence) {
    block_stream(guard, texts::sequence_gap(guard.expected_sequence, sequence));
    return GuardVerdict::block;
  }
  // The largest number stays expected: nothing can follow it, and wrapping to
  // 0 would let every later item through as "stale" or reopen old numbers.
  if (sequence != std::numeric_limits<std::uint64_t>::max()) guard.expected_sequence = sequence + 1;
  return GuardVerdict::accept;
}

EpochOffer offer_start_epoch(StreamGuard& guard, std::string_view epoch) {
  if (!guard.epoch) {
    guard.epoch = std::string(epoch);
    return EpochOffer::adopted;
  }
  if (*guard.epoch == epoch) return EpochOffer::same;
  block_stream(guard, std::string(texts::foreign_epoch));
  return EpochOffer::refused;
}

void block_stream(StreamGuard& guard, std::string reason) {
  guard.blocked_reason = std::move(reason);
}

}  // namespace zuvo::desktop_ui::workspace
