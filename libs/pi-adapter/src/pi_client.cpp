/*
 * Sends one command to Pi and awaits its response. Each command gets a fresh UUID v7 id and is
 * encoded to one JSON line. It is booked in the shared pending table under that id and handed to
 * the supervisor over the control queue. The stdout reader later takes that booking when a
 * response with the id arrives and answers it, or the supervisor fails it.
 */
#include "zuvo/pi_adapter/pi_client.hpp"

#include <utility>

#include "zuvo/core/uuid.hpp"

namespace zuvo::pi_adapter {
namespace {

using SendResult = core::Result<pi_protocol::ResponseEnvelope, AdapterError>;

boost::asio::awaitable<SendResult> send_command(ControlQueue::Sender control,
                                                std::shared_ptr<PendingRequests> pending,
                                                std::shared_ptr<std::atomic<bool>> closed,
                                                pi_protocol::Command command) {
  // The closed flag is checked first, so an adapter known to be closed refuses before booking
  // anything; a close that comes later is caught by insert or by the queue.
  if (closed->load(std::memory_order_acquire)) co_return core::err(AdapterError::Closed{});
  std::string id = core::new_uuid_v7();
  pi_protocol::set_command_id(command, id);
  auto line = pi_protocol::command_line(command);
  if (!line) {
    co_return core::err(AdapterError::Encode{line.error() == core::JsonWriteError::InvalidUtf8
                                                 ? "a text is not valid UTF-8"
                                                 : "a value cannot be written as JSON"});
  }

  auto [reply, response] = ResponseChannel::create();
  // The booking is made before the line is queued, so a response that comes at once still finds
  // its waiter.
  if (auto booked = pending->insert(id, std::move(reply)); !booked) {
    // The process already ended and its requests were failed.
    co_return core::err(AdapterError::Request{booked.error()});
  }
  // Named first: g++ 12 destroys brace-initialised temporaries of a co_await twice.
  Control message{Control::Command{id, std::move(*line)}};
  auto queued = co_await control.send(std::move(message));
  if (!queued) {
    // The queue refused the line, so the booking is removed and nobody is left waiting for it.
    pending->take(id);
    co_return core::err(AdapterError::Closed{});
  }
  auto answer = co_await response.recv();
  // The channel closed without an answer, because its sender was dropped unused.
  if (!answer) co_return core::err(AdapterError::Request{RequestError::Dropped{}});
  // An answer carrying an error, such as WriteFailed or the sealed exit, is passed on inside
  // Request.
  if (!*answer) co_return core::err(AdapterError::Request{std::move(*answer).error()});
  co_return std::move(**answer);
}

}  // namespace

PiClient::PiClient(std::string epoch, ControlQueue::Sender control,
                   std::shared_ptr<PendingRequests> pending, SharedInteractionRegistry interactions,
                   SharedStderrBuffer stderr_buffer, std::shared_ptr<std::atomic<bool>> closed,
                   pid_t pid)
    : epoch_(std::move(epoch)),
      control_(std::move(control)),
      pending_(std::move(pending)),
      interactions_(std::move(interactions)),
      stderr_buffer_(std::move(stderr_buffer)),
      closed_(std::move(closed)),
      pid_(pid) {}

boost::asio::awaitable<SendResult> PiClient::send(pi_protocol::Command command) const {
  return send_command(control_, pending_, closed_, std::move(command));
}

boost::asio::awaitable<SendResult> PiClient::abort() const {
  // The empty id is filled in by send_command, like any other command's.
  return send(pi_protocol::Command{std::nullopt, pi_protocol::Command::Abort{}});
}

}  // namespace zuvo::pi_adapter
