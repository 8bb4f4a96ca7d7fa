#pragma once
// The supervisor of one Pi process and its helpers; private to the adapter.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zuvo/pi_adapter/capture_stderr.hpp"
#include "zuvo/pi_adapter/control.hpp"
#include "zuvo/pi_adapter/pending_requests.hpp"
#include "zuvo/pi_adapter/reader_item.hpp"
#include "zuvo/pi_adapter/sequenced_output.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::pi_adapter::detail {

// How long Pi may stay alive after closing its standard output.
inline constexpr std::chrono::milliseconds kExitAfterEofLimit{200};
// How long the standard-error capture may still run once the loop has ended.
inline constexpr std::chrono::milliseconds kStderrDrainLimit{200};
// How long standard output may still be read after Pi's exit: a grandchild that keeps the pipe
// open would otherwise hold the process (and a stop waiting for it) for ever. Time spent waiting
// for the owner to make room in the output queue is not counted.
inline constexpr std::chrono::milliseconds kStdoutDrainLimit{500};

struct SupervisorParts {
  runtime::Child child;
  runtime::PipeWriter stdin_pipe;
  ControlQueue::Receiver control;
  ReaderQueue::Receiver reader_items;
  OutputQueue::Sender output;
  std::string epoch;
  std::shared_ptr<PendingRequests> pending;
  SharedStderrBuffer stderr_buffer;
  std::shared_ptr<std::atomic<bool>> closed;
  std::chrono::milliseconds shutdown_grace;
  runtime::Task<void> reader_task;
  runtime::Task<void> stderr_task;
};

// Runs the process until it has exited and its standard output was read, then fails the
// waiting requests, answers the shutdown requests and queues ProcessExited. When cancelled it
// fails the waiting requests with Dropped and stops the other tasks; the child is killed.
boost::asio::awaitable<void> supervise(SupervisorParts parts);

// Numbers `output` with the next sequence number and queues it, waiting for room. Gives false
// when the counter is exhausted or the output queue's receiver is gone (the item is dropped).
boost::asio::awaitable<bool> emit(PiOutput output, std::uint64_t& counter, const std::string& epoch,
                                  const OutputQueue::Sender& out);

}  // namespace zuvo::pi_adapter::detail
