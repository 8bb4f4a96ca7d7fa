#include "zuvo/desktop_host/pi/output_pump.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "zuvo/desktop_host/pi/error_mapping.hpp"
#include "zuvo/desktop_host/pi/output_records.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::desktop_host::pi {
namespace {

using ShutdownResult = core::Result<void, pi_adapter::AdapterError>;
using ReplySender = runtime::OneShot<StopResult>::Sender;

// A process that had already ended when the stop reached it is as stopped as
// one that ended on the request: the user is told it has stopped.
StopResult stop_outcome(const runtime::JoinResult<ShutdownResult>& joined) {
  if (!joined.ok()) {
    return core::err(map_transport_error(pi_adapter::AdapterError::Join{joined.error().message}));
  }
  const ShutdownResult& result = joined.value();
  if (result.ok() || result.error().is<pi_adapter::AdapterError::Closed>()) return StopResult{};
  return core::err(map_transport_error(result.error()));
}

}  // namespace

boost::asio::awaitable<void> pump_process(std::shared_ptr<PiRuntime> runtime,
                                          std::uint64_t generation, pi_adapter::PiAdapter adapter,
                                          StopReceiver stop, std::shared_ptr<ChannelSink> channel) {
  bool forwarding = true;
  bool watching_stop = true;
  std::optional<ReplySender> reply;
  std::optional<runtime::Task<ShutdownResult>> shutdown;
  std::optional<StopResult> outcome;
  auto start_shutdown = [&] {
    // The shutdown's awaitable does not refer to the adapter, so it runs as a
    // task of its own while this loop keeps the output queue moving.
    if (!shutdown && !outcome) shutdown = runtime::spawn(adapter.shutdown());
  };

  // Named: g++ 12 destroys a brace-initialised temporary of a co_await
  // expression twice.
  const runtime::Task<ShutdownResult> no_shutdown;
  for (;;) {
    auto ready = co_await runtime::select(
        runtime::branch(adapter.events().source()), runtime::branch(watching_stop, stop.source()),
        runtime::branch(shutdown.has_value(), shutdown.value_or(no_shutdown)));
    if (ready.index() == 1) {
      watching_stop = false;
      auto request = std::move(std::get<1>(ready));
      if (request.ok()) reply = std::move(request.value().reply);
      start_shutdown();
      continue;
    }
    if (ready.index() == 2) {
      outcome = stop_outcome(std::get<2>(ready));
      shutdown.reset();
      continue;
    }
    auto item = std::move(std::get<0>(ready));
    if (!item) break;  // the queue ended without a final item
    SequencedOutputDto dto = to_dto(std::move(*item));
    const bool last = dto.output.is_process_exited();
    if (forwarding) {
      auto text = write_json(dto);
      if (!text.ok() || !channel->send(std::move(text).value())) {
        forwarding = false;
        start_shutdown();
      }
    }
    if (last) break;
  }
  if (shutdown) {
    // Pi answers a shutdown before it queues its last item, so this is short.
    outcome = stop_outcome(co_await shutdown->join());
    shutdown.reset();
  }

  co_await runtime->finish(generation);
  if (reply) (void)std::move(*reply).send(outcome.value_or(StopResult{}));
}

}  // namespace zuvo::desktop_host::pi
