/*
 * Copies a Pi process's standard error into the shared buffer, chunk by chunk, until the stream
 * ends or a read fails, then finishes the buffer so an unfinished last line is kept.
 */
#include "zuvo/pi_adapter/capture_stderr.hpp"

namespace zuvo::pi_adapter {

boost::asio::awaitable<void> capture_stderr(runtime::PipeReader stderr_pipe,
                                            SharedStderrBuffer buffer) {
  for (;;) {
    auto chunk = co_await stderr_pipe.read_chunk(kStderrReadSize);
    if (!chunk.ok() || chunk.value().empty()) break;
    // The lock is taken per chunk and not across the read, so others can take snapshots while this
    // task waits for Pi.
    auto guard = co_await buffer.lock();
    guard->push(chunk.value());
  }
  auto guard = co_await buffer.lock();
  guard->finish();
}

}  // namespace zuvo::pi_adapter
