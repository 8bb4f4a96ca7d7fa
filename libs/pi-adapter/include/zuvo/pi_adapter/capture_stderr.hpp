#pragma once
// The task that keeps a running Pi's standard error in its redacting buffer.

#include <boost/asio/awaitable.hpp>

#include "zuvo/pi_adapter/stderr_buffer.hpp"
#include "zuvo/runtime/async_mutex.hpp"
#include "zuvo/runtime/pipe.hpp"

namespace zuvo::pi_adapter {

// One read of Pi's standard error.
inline constexpr std::size_t kStderrReadSize = 4096;

// Shared by a process's capture task and its supervisor; copies are handles.
using SharedStderrBuffer = runtime::AsyncMutex<StderrBuffer>;

// Reads `stderr_pipe` until it ends, pushing each chunk into `buffer` under its
// lock, then finishes the buffer. A read error ends the capture like the end of
// the stream: Pi's standard error is only ever kept for diagnostics.
boost::asio::awaitable<void> capture_stderr(runtime::PipeReader stderr_pipe,
                                            SharedStderrBuffer buffer);

}  // namespace zuvo::pi_adapter
