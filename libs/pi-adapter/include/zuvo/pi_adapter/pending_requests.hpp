#pragma once
// The requests of one Pi process that wait for Pi's response, by request id.
//
// - `insert` books a waiter; `take` removes it for whoever answers (the reader with a response,
//   the supervisor or the stdin writer with a failure).
// - `seal` answers every waiter with one error and makes every later `insert` fail with that
//   error, so a send that books itself after the process ended cannot wait for ever.
// - The lock is held only for the map operation itself, never while a waiter is answered.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "zuvo/core/result.hpp"
#include "zuvo/pi_adapter/request_error.hpp"
#include "zuvo/pi_protocol/rpc_message.hpp"
#include "zuvo/runtime/one_shot.hpp"

namespace zuvo::pi_adapter {

using ResponseOutcome = core::Result<pi_protocol::ResponseEnvelope, RequestError>;
using ResponseChannel = runtime::OneShot<ResponseOutcome>;

// Thread: any; shared by a process's clients, reader, writer and supervisor.
class PendingRequests {
 public:
  // Books `reply` under `id`; an entry that already had the id is replaced and its sender
  // dropped. Fails with the seal's error once the map is sealed.
  core::Result<void, RequestError> insert(std::string id, ResponseChannel::Sender reply);

  // Removes and gives the waiter of `id`, if any.
  std::optional<ResponseChannel::Sender> take(const std::string& id);

  // Removes the waiter of `id` and answers it with `error`; does nothing when none waits.
  void fail(const std::string& id, RequestError error);

  // Answers every waiter with `error` (waiters that went away are skipped) and seals the map.
  // Only the first seal counts.
  void seal(RequestError error);

  bool is_sealed() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ResponseChannel::Sender> entries_;
  std::optional<RequestError> sealed_;
};

}  // namespace zuvo::pi_adapter
