#include "zuvo/pi_adapter/stdout_reader.hpp"

#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zuvo::pi_adapter {
namespace {

using pi_protocol::EventKind;
using pi_protocol::FrameDecodeError;
using pi_protocol::RpcMessage;

// One read of what is thrown away after the line that ends the stream.
constexpr std::size_t kDiscardReadSize = 65536;

// Reads on to the end of the stream and drops every byte. Pi still runs after the line that ends
// its stream, until the supervisor's SIGTERM makes it end its tools and exit; were its output
// closed now, its next write would end it at once (SIGPIPE, or an unhandled write error) and leave
// those tools running. The supervisor cancels this once Pi has exited and its drain time is over.
boost::asio::awaitable<void> discard_rest(runtime::PipeReader& stdout_pipe) {
  for (;;) {
    auto chunk = co_await stdout_pipe.read_chunk(kDiscardReadSize);
    if (!chunk || chunk->empty()) co_return;
  }
}

}  // namespace

boost::asio::awaitable<void> read_stdout(runtime::PipeReader stdout_pipe,
                                         pi_protocol::JsonlDecoder decoder,
                                         std::size_t malformed_frame_limit,
                                         std::shared_ptr<PendingRequests> pending,
                                         SharedInteractionRegistry interactions,
                                         ReaderQueue::Sender items) {
  std::uint64_t malformed = 0;
  // Every queueing waits for room; a gone supervisor ends the task at once. Items are built as
  // named values first: g++ 12 destroys brace-initialised temporaries of a co_await twice.
  auto queue = [&items](ReaderItem& item) { return items.send(std::move(item)); };
  // The items of one read go to the queue together, so the supervisor is woken once per read
  // rather than once per line.
  auto queue_all = [&items](std::vector<ReaderItem>& batch) {
    return items.send_all(std::exchange(batch, {}));
  };
  std::vector<ReaderItem> batch;
  for (;;) {
    auto chunk = co_await stdout_pipe.read_chunk(kStdoutReadSize);
    if (!chunk) {
      ReaderItem failed{ReaderItem::Failed{"failed reading Pi stdout: " + chunk.error().message()}};
      (void)co_await queue(failed);
      co_return;
    }
    if (chunk->empty()) {
      ReaderItem eof{ReaderItem::Eof{decoder.buffered_len()}};
      (void)co_await queue(eof);
      co_return;
    }
    auto frames = decoder.push(*chunk);
    if (!frames) {
      const std::string diagnostic = frames.error().message();
      ReaderItem error{ReaderItem::Output{PiOutput::ProtocolError{diagnostic, true}}};
      if (!co_await queue(error)) co_return;
      ReaderItem failed{ReaderItem::Failed{diagnostic}};
      if (!co_await queue(failed)) co_return;
      co_await discard_rest(stdout_pipe);
      co_return;
    }
    bool terminal = false;
    for (auto& frame : *frames) {
      if (!frame) {
        if (malformed < std::numeric_limits<std::uint64_t>::max()) ++malformed;
        const FrameDecodeError& error = frame.error();
        terminal =
            error.kind == FrameDecodeError::Kind::InvalidUtf8 || malformed >= malformed_frame_limit;
        const std::string diagnostic = error.message();
        batch.push_back(
            ReaderItem{ReaderItem::Output{PiOutput::ProtocolError{diagnostic, terminal}}});
        if (terminal) {
          batch.push_back(ReaderItem{ReaderItem::Failed{diagnostic}});
          break;  // the rest of this read is discarded
        }
        continue;
      }
      malformed = 0;
      RpcMessage& message = *frame;
      std::optional<PiOutput> output;
      if (auto* response = std::get_if<pi_protocol::ResponseEnvelope>(&message)) {
        // The waiter is answered before the item is queued, so a caller may see its result
        // before the item reaches the supervisor; but never before the lines Pi wrote ahead of
        // it are queued.
        if (response->id) {
          if (!batch.empty() && !co_await queue_all(batch)) co_return;
          if (auto reply = pending->take(*response->id)) {
            (void)std::move(*reply).send(ResponseOutcome(*response));
          }
        }
        output.emplace(PiOutput::Response{std::move(*response)});
      } else if (auto* event = std::get_if<pi_protocol::EventEnvelope>(&message)) {
        if (event->kind() == EventKind::Unknown) {
          output.emplace(PiOutput::UnknownEvent{std::move(*event)});
        } else {
          output.emplace(PiOutput::Event{std::move(*event)});
        }
      } else {
        auto& request = std::get<pi_protocol::ExtensionUiRequest>(message);
        {
          auto registry = co_await interactions.lock();
          registry->register_request(request);
        }
        output.emplace(PiOutput::ExtensionUiRequest{std::move(request).project()});
      }
      batch.push_back(ReaderItem{ReaderItem::Output{std::move(*output)}});
    }
    if (!batch.empty() && !co_await queue_all(batch)) co_return;
    if (terminal) {
      co_await discard_rest(stdout_pipe);
      co_return;
    }
  }
}

}  // namespace zuvo::pi_adapter
