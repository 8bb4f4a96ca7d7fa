#pragma once
// A numbered output item of one Pi process, as its owner receives it.

#include <cstdint>
#include <string>

#include "zuvo/pi_adapter/pi_output.hpp"
#include "zuvo/runtime/bounded_queue.hpp"

namespace zuvo::pi_adapter {

struct SequencedOutput {
  // The process epoch (a version-7 UUID text), the same on every item of a process.
  std::string epoch;
  // 1 for the process's first item, one more for each next item.
  std::uint64_t sequence = 0;
  PiOutput output;
};

// The output queue: the supervisor sends, the adapter's owner receives.
using OutputQueue = runtime::BoundedQueue<SequencedOutput>;

}  // namespace zuvo::pi_adapter
