/*
 * Holds the host's single Pi process slot behind an async lock and moves it through Idle,
 * Starting, Running and Stopping, keyed by generation number. claim reserves a new generation;
 * install (on success) or release_start (on failure) must then follow. begin_stop hands out the
 * running process, and finish returns the slot to Idle. Each transition checks the generation, so
 * a late call for an older process leaves a newer one untouched.
 */
#include "zuvo/desktop_host/pi/pi_runtime.hpp"

#include <limits>
#include <utility>

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host::pi {
namespace {

// Used for each refusal caused by a wrong phase or a generation that does not match.
HostError busy() {
  return HostError::make(HostErrorCode::PiProtocolFailed,
                         "已有 Pi 进程正在启动或运行，请先停止当前进程。", false);
}

}  // namespace

// last_generation starts at the coordinator's own generation, so the first claim hands out one
// above it.
PiRuntime::PiRuntime(LifecycleCoordinator lifecycle)
    : inner_(RuntimeInner{lifecycle, lifecycle.generation(), std::nullopt}) {}

boost::asio::awaitable<bool> PiRuntime::is_connected() const {
  auto inner = co_await inner_.lock();
  co_return inner->lifecycle.is_connected();
}

boost::asio::awaitable<LifecycleCoordinator> PiRuntime::lifecycle() const {
  auto inner = co_await inner_.lock();
  co_return inner->lifecycle;
}

boost::asio::awaitable<core::Result<std::uint64_t, HostError>> PiRuntime::claim() {
  auto inner = co_await inner_.lock();
  if (inner->lifecycle.phase() != LifecyclePhase::Idle) co_return core::err(busy());
  // Saturates at the maximum instead of wrapping; from then on, repeated claims reuse the same
  // generation.
  if (inner->last_generation < std::numeric_limits<std::uint64_t>::max()) {
    ++inner->last_generation;
  }
  inner->lifecycle = LifecycleCoordinator::starting(inner->last_generation);
  co_return inner->last_generation;
}

boost::asio::awaitable<void> PiRuntime::release_start(std::uint64_t generation) {
  auto inner = co_await inner_.lock();
  // Resets only a start still pending for this generation; after install or a newer claim it does
  // nothing.
  if (inner->lifecycle == LifecycleCoordinator::starting(generation)) {
    inner->lifecycle = LifecycleCoordinator::idle();
  }
}

boost::asio::awaitable<core::Result<void, HostError>> PiRuntime::install(
    std::uint64_t generation, pi_adapter::PiClient client, StopSender stop) {
  auto inner = co_await inner_.lock();
  if (inner->lifecycle != LifecycleCoordinator::starting(generation)) co_return core::err(busy());
  inner->lifecycle = LifecycleCoordinator::running(generation);
  inner->running.emplace(RunningProcess{std::move(client), generation, std::move(stop)});
  co_return core::Result<void, HostError>{};
}

boost::asio::awaitable<core::Result<pi_adapter::PiClient, HostError>> PiRuntime::client() {
  auto inner = co_await inner_.lock();
  // Fails in every phase but Running, with the coordinator's idle or busy message.
  ZUVO_CO_TRY(const std::uint64_t generation, inner->lifecycle.running_generation());
  if (!inner->running || inner->running->generation != generation) {
    // Only a runtime built in the Running phase for a test lacks its process.
    co_return core::err(busy());
  }
  // The client is copied out and the process stays in the slot.
  co_return inner->running->client;
}

boost::asio::awaitable<core::Result<PiRuntime::Stopping, HostError>> PiRuntime::begin_stop() {
  auto inner = co_await inner_.lock();
  ZUVO_CO_TRY(const std::uint64_t generation, inner->lifecycle.running_generation());
  if (!inner->running || inner->running->generation != generation) {
    co_return core::err(busy());
  }
  inner->lifecycle = LifecycleCoordinator::stopping(generation);
  // The process leaves the slot here, so client() and a second begin_stop fail while the stop
  // proceeds.
  RunningProcess process = std::move(*inner->running);
  inner->running.reset();
  co_return Stopping{generation, std::move(process)};
}

boost::asio::awaitable<void> PiRuntime::finish(std::uint64_t generation) {
  // Declared outside the locked block, so the dropped process is destroyed only after the lock is
  // released.
  std::optional<RunningProcess> dropped;
  {
    auto inner = co_await inner_.lock();
    if (inner->running && inner->running->generation == generation) {
      dropped = std::move(inner->running);
      inner->running.reset();
    }
    // An Idle phase is left as it is, and a phase belonging to another generation is never reset.
    if (inner->lifecycle.phase() != LifecyclePhase::Idle &&
        inner->lifecycle.generation() == generation) {
      inner->lifecycle = LifecycleCoordinator::idle();
    }
  }
}

}  // namespace zuvo::desktop_host::pi
