#pragma once
// A handle that sends commands to one running Pi process and awaits their responses.

#include <atomic>
#include <memory>
#include <string>

#include <sys/types.h>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/pi_adapter/adapter_error.hpp"
#include "zuvo/pi_adapter/capture_stderr.hpp"
#include "zuvo/pi_adapter/control.hpp"
#include "zuvo/pi_adapter/pending_requests.hpp"
#include "zuvo/pi_adapter/stdout_reader.hpp"
#include "zuvo/pi_protocol/command.hpp"
#include "zuvo/pi_protocol/rpc_message.hpp"

namespace zuvo::pi_adapter {

// Cheap to copy; every copy refers to the same process.
// Thread: any; each copy is used by one task at a time.
class PiClient {
 public:
  PiClient(std::string epoch, ControlQueue::Sender control,
           std::shared_ptr<PendingRequests> pending, SharedInteractionRegistry interactions,
           SharedStderrBuffer stderr_buffer, std::shared_ptr<std::atomic<bool>> closed, pid_t pid);

  // Gives Pi's response to `command` (whatever its "success" says), without a time limit.
  // Fails with Closed once the process is closed (or its control queue is gone), Encode when
  // the command cannot be written as JSON, and Request when Pi ended (or the line could not be
  // written) before it answered. The command's id is replaced by a fresh request id.
  boost::asio::awaitable<core::Result<pi_protocol::ResponseEnvelope, AdapterError>> send(
      pi_protocol::Command command) const;

  // send() of the "abort" command.
  boost::asio::awaitable<core::Result<pi_protocol::ResponseEnvelope, AdapterError>> abort() const;

  const std::string& epoch() const { return epoch_; }
  // Pi's process id, which is also the id of its process group.
  pid_t pid() const { return pid_; }
  bool is_closed() const { return closed_->load(std::memory_order_acquire); }
  const SharedInteractionRegistry& interactions() const { return interactions_; }
  const SharedStderrBuffer& stderr_buffer() const { return stderr_buffer_; }

 private:
  std::string epoch_;
  ControlQueue::Sender control_;
  std::shared_ptr<PendingRequests> pending_;
  SharedInteractionRegistry interactions_;
  SharedStderrBuffer stderr_buffer_;
  std::shared_ptr<std::atomic<bool>> closed_;
  pid_t pid_;
};

}  // namespace zuvo::pi_adapter
