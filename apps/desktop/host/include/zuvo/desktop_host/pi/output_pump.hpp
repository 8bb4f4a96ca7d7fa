#pragma once
// The task that carries one Pi process's numbered output to the page's
// channel and performs its stop.
//
// - Items reach the channel in sequence order; process_exited is the last one,
//   and nothing after it is read.
// - A stop (pi_stop's request, a dropped stop sender, or a channel that can no
//   longer be written) runs the adapter's shutdown as a task of its own while
//   the pump keeps taking items, so a full output queue cannot hold up the
//   supervisor that must answer the shutdown.
// - Once a send fails, later items are taken and dropped unsent.
// - The page's pace holds Pi back: while the channel is not ready (the page
//   has a full window of messages it has not handled) the next item waits and
//   no further item is taken, so the adapter's bounded queues fill and Pi waits
//   to write. A stop is still taken meanwhile.
// - After the last item the lifecycle of its generation returns to Idle, and
//   only then is pi_stop answered; then the adapter is dropped.

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "zuvo/desktop_host/invocation.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/pi_adapter/pi_adapter.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::desktop_host::pi {

// pi_stop's answer from how the adapter's shutdown ended. A process that had already ended when
// the stop reached it (the adapter answers Closed) is as stopped as one that ended on the request.
StopResult stop_outcome(
    const runtime::JoinResult<core::Result<void, pi_adapter::AdapterError>>& joined);

// Started by pi_start as a detached task, one per process.
boost::asio::awaitable<void> pump_process(std::shared_ptr<PiRuntime> runtime,
                                          std::uint64_t generation, pi_adapter::PiAdapter adapter,
                                          StopReceiver stop, std::shared_ptr<ChannelSink> channel);

}  // namespace zuvo::desktop_host::pi
