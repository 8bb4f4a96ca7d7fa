#pragma once
// Bounded collection of a child's output.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/pipe.hpp"
#include "zuvo/runtime/timer.hpp"

namespace zuvo::runtime {

// What was read from one stream.
struct CapturedOutput {
  std::string bytes;              // the first bytes, at most the limit
  std::uint64_t total_bytes = 0;  // every byte read, saturating at the largest value
  bool truncated = false;         // total_bytes > bytes.size()
  bool complete = true;           // the end of the stream was reached (false: the drain was cut)
};

// Reads `reader` to its end, keeping the first `limit` bytes and counting the rest. Reads in
// blocks of 8,192 bytes into a buffer that starts at min(limit, 8,192) bytes.
boost::asio::awaitable<core::Result<CapturedOutput, std::error_code>> read_bounded(
    PipeReader reader, std::size_t limit);

struct CollectOptions {
  std::size_t stdout_limit = 262'144;
  std::size_t stderr_limit = 262'144;
  // When the child has not exited by then, its process group is killed and reaped and the
  // collection fails with TimedOut. None: no time limit.
  std::optional<TimePoint> deadline;
  // After the exit, how long the streams may still be drained. A grandchild that keeps a pipe
  // open can otherwise hold the collection forever; when the bound passes, reading stops and the
  // stream is marked incomplete. None: drain to the end however long it takes.
  std::optional<Clock::duration> drain_limit = std::chrono::milliseconds(500);
};

struct CollectedOutput {
  ExitStatus status;
  CapturedOutput stdout_output;  // empty and complete when the stream was not piped
  CapturedOutput stderr_output;
};

enum class CollectFailure {
  TimedOut,  // the deadline passed first; the child is gone
  Wait,      // waiting for the exit failed
  Read,      // reading a stream failed (`stream` names it)
};

struct CollectError {
  CollectFailure kind;
  std::string stream;  // "stdout" or "stderr" for Read, else empty
  std::error_code error;
};

// Waits for `child` to exit while both piped output streams are read at the same time, so a
// child that writes much never blocks on a full pipe. The child is killed if the collection is
// abandoned (its task cancelled).
boost::asio::awaitable<core::Result<CollectedOutput, CollectError>> collect_output(
    Child child, CollectOptions options);

}  // namespace zuvo::runtime
