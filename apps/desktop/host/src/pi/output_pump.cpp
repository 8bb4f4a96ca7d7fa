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

// Select source: ready once the page can take another message (or is gone, so
// that the send fails at once). Polling takes nothing, so nothing can be lost.
class PageRoom {
 public:
  using Output = bool;
  explicit PageRoom(std::shared_ptr<ChannelSink> channel) : channel_(std::move(channel)) {}
  std::optional<bool> poll() const {
    return channel_->ready() ? std::optional<bool>(true) : std::nullopt;
  }
  runtime::Subscription subscribe(std::shared_ptr<runtime::Waker> waker) const {
    // Called once; a wake that comes after this wait has ended finds nobody.
    channel_->when_ready([waker = std::move(waker)] { waker->wake(); });
    return {};
  }

 private:
  std::shared_ptr<ChannelSink> channel_;
};

}  // namespace

StopResult stop_outcome(const runtime::JoinResult<ShutdownResult>& joined) {
  if (!joined.ok()) {
    return core::err(map_transport_error(pi_adapter::AdapterError::Join{joined.error().message}));
  }
  const ShutdownResult& result = joined.value();
  // The user is told Pi has stopped, not that it failed to.
  if (result.ok() || result.error().is<pi_adapter::AdapterError::Closed>()) return StopResult{};
  return core::err(map_transport_error(result.error()));
}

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
  // The item that waits for room at the page. Meanwhile no further item is
  // taken, so the adapter's bounded queues hold Pi back at the page's pace.
  std::optional<std::string> waiting;
  bool waiting_is_last = false;
  auto send = [&](std::string text) {
    if (!channel->send(std::move(text))) {
      forwarding = false;
      start_shutdown();
    }
  };
  for (;;) {
    auto ready = co_await runtime::select(
        runtime::branch(!waiting.has_value(), adapter.events().source()),
        runtime::branch(watching_stop, stop.source()),
        runtime::branch(shutdown.has_value(), shutdown.value_or(no_shutdown)),
        runtime::branch(waiting.has_value(), PageRoom(channel)));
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
    if (ready.index() == 3) {
      send(*std::exchange(waiting, std::nullopt));
      if (waiting_is_last) break;
      continue;
    }
    auto item = std::move(std::get<0>(ready));
    if (!item) break;  // the queue ended without a final item
    SequencedOutputDto dto = to_dto(std::move(*item));
    const bool last = dto.output.is_process_exited();
    if (forwarding) {
      auto text = write_json(dto);
      if (!text.ok()) {
        forwarding = false;
        start_shutdown();
      } else if (channel->ready()) {
        send(std::move(text).value());
      } else {
        waiting = std::move(text).value();
        waiting_is_last = last;
        continue;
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
