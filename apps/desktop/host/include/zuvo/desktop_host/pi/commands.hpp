#pragma once
// The bodies of the six Pi commands. Each checks its argument first, then asks
// the runtime for the running process where it needs one, then talks to Pi
// through the adapter; every adapter failure becomes one fixed HostError.

#include <memory>
#include <optional>

#include <sys/types.h>
#include <boost/asio/awaitable.hpp>

#include "zuvo/desktop_host/command.hpp"
#include "zuvo/desktop_host/pi/control_request.hpp"
#include "zuvo/desktop_host/pi/output_records.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/desktop_host/pi/requests.hpp"
#include "zuvo/pi_protocol/rpc_message.hpp"

namespace zuvo::desktop_host::pi {

// Finds (or takes) Pi and asks it for its version, within 5 seconds. Does not
// look at the lifecycle.
boost::asio::awaitable<CommandResult<PiProbeResponse>> probe(
    CommandInput<NoState, PiProbeRequest> input);

// Claims the runtime, starts Pi in RPC mode in the workspace and starts the
// process's output pump on the page's channel; answers the process epoch.
// Items may reach the channel before this answer.
boost::asio::awaitable<CommandResult<PiStartResponse>> start(
    CommandInput<PiRuntime, PiStartRequest> input);

// Sends the message unchanged (it must not be blank) and answers Pi's response.
boost::asio::awaitable<CommandResult<pi_protocol::ResponseEnvelope>> prompt(
    CommandInput<PiRuntime, PiPromptRequest> input);

boost::asio::awaitable<CommandResult<pi_protocol::ResponseEnvelope>> abort(
    CommandInput<PiRuntime, NoRequest> input);

// Checks the request's texts and session paths, even while Pi is not running,
// then sends its command and answers Pi's response.
boost::asio::awaitable<CommandResult<pi_protocol::ResponseEnvelope>> control(
    CommandInput<PiRuntime, PiControlRequest> input);

// Asks the output pump to stop the process and answers once its last item is
// out and the lifecycle is Idle. A stop that meets Pi's own end still answers
// that Pi has stopped: by then it has, and the lifecycle is Idle.
boost::asio::awaitable<CommandResult<PiStopResponse>> stop(
    CommandInput<PiRuntime, NoRequest> input);

// A stop at the end of the program.
struct ExitStop {
  pid_t pid = 0;  // Pi's, and its process group's
  // Answered once the stop is over; none when Pi had already ended.
  std::optional<runtime::OneShot<StopResult>::Receiver> done;
};

// For the end of the program: stops the running Pi as pi_stop does (its input
// closed, its process group killed once the shutdown grace is over), without
// waiting. None when no Pi is running (a start or a stop under way is left to
// the end of the program's sweep of children).
boost::asio::awaitable<std::optional<ExitStop>> stop_for_exit(std::shared_ptr<PiRuntime> runtime);

}  // namespace zuvo::desktop_host::pi
