#pragma once
// The host's application-wide handle on the one Pi process that may run at a
// time: the lifecycle with a generation per start, and the running process's
// client and stop sender, all behind one asynchronous lock. The adapter itself
// is owned by the process's output pump (output_pump.hpp).

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/pi/lifecycle.hpp"
#include "zuvo/pi_adapter/pi_client.hpp"
#include "zuvo/runtime/async_mutex.hpp"
#include "zuvo/runtime/one_shot.hpp"

namespace zuvo::desktop_host::pi {

// How a stop ended, reported by the pump once the process's last item is out.
using StopResult = core::Result<void, HostError>;

// pi_stop's request to a process's output pump.
struct StopRequest {
  runtime::OneShot<StopResult>::Sender reply;
};

using StopSender = runtime::OneShot<StopRequest>::Sender;
using StopReceiver = runtime::OneShot<StopRequest>::Receiver;

// The process the commands talk to; recorded exactly while the lifecycle is
// Running, with the lifecycle's generation.
struct RunningProcess {
  pi_adapter::PiClient client;
  std::uint64_t generation = 0;
  StopSender stop;
};

// What the runtime's lock guards.
struct RuntimeInner {
  LifecycleCoordinator lifecycle;
  // The generation handed to the most recent start; 0 before the first.
  std::uint64_t last_generation = 0;
  std::optional<RunningProcess> running;
};

// Shared by the main thread and every task (the pump holds a shared_ptr to
// it). Every operation takes the lock for its bookkeeping only and never waits
// for Pi, a child process or the page while holding it.
class PiRuntime {
 public:
  static constexpr std::string_view kStateName = "PiRuntime";

  // What pi_stop takes out of the record.
  struct Stopping {
    std::uint64_t generation = 0;
    RunningProcess process;
  };

  // Idle, generation counter 0: the state registered at start-up.
  PiRuntime() = default;
  // A runtime found in `lifecycle`, with `lifecycle.generation()` as the last
  // generation handed out and no process recorded (for the snapshot's tests).
  explicit PiRuntime(LifecycleCoordinator lifecycle);

  PiRuntime(const PiRuntime&) = delete;
  PiRuntime& operator=(const PiRuntime&) = delete;

  // True exactly when the lifecycle is Running or Stopping.
  boost::asio::awaitable<bool> is_connected() const;
  // The lifecycle as it stands.
  boost::asio::awaitable<LifecycleCoordinator> lifecycle() const;

  // From Idle: the next generation (saturating), and the lifecycle is
  // Starting with it. Otherwise the refusal, and nothing changes.
  boost::asio::awaitable<core::Result<std::uint64_t, HostError>> claim();
  // Back to Idle if the lifecycle is still Starting(generation).
  boost::asio::awaitable<void> release_start(std::uint64_t generation);
  // Running(generation) with the process recorded, if the lifecycle is still
  // Starting(generation); otherwise the refusal, dropping client and sender.
  boost::asio::awaitable<core::Result<void, HostError>> install(std::uint64_t generation,
                                                                pi_adapter::PiClient client,
                                                                StopSender stop);
  // A copy of the running process's client.
  boost::asio::awaitable<core::Result<pi_adapter::PiClient, HostError>> client();
  // Running(g) becomes Stopping(g); the recorded process is taken out.
  boost::asio::awaitable<core::Result<Stopping, HostError>> begin_stop();
  // Drops the recorded process of `generation`, then returns a lifecycle that
  // carries `generation` to Idle. A late call for an older process does nothing.
  boost::asio::awaitable<void> finish(std::uint64_t generation);

 private:
  runtime::AsyncMutex<RuntimeInner> inner_;
};

}  // namespace zuvo::desktop_host::pi
