/*
 * Computes the next entry id, one more than the last, staying at the largest uint64 value.
 */
#include "app/stream_entry.hpp"

#include <limits>

namespace zuvo::desktop_ui::app {

std::uint64_t next_entry_id(std::uint64_t last) {
  return last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
}

}  // namespace zuvo::desktop_ui::app
