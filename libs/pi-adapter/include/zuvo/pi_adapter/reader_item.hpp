#pragma once
// The reader queue's message, from the standard-output reader to the supervisor.

#include <cstddef>
#include <string>
#include <variant>

#include "zuvo/pi_adapter/pi_output.hpp"
#include "zuvo/runtime/bounded_queue.hpp"

namespace zuvo::pi_adapter {

struct ReaderItem {
  // A line to be numbered and forwarded.
  struct Output {
    PiOutput output;
  };
  // The stream ended; `unterminated` bytes of an unfinished last line were left.
  struct Eof {
    std::size_t unterminated = 0;
  };
  // The reader stopped on an error (English text).
  struct Failed {
    std::string diagnostic;
  };

  std::variant<Output, Eof, Failed> value;
};

using ReaderQueue = runtime::BoundedQueue<ReaderItem>;

}  // namespace zuvo::pi_adapter
