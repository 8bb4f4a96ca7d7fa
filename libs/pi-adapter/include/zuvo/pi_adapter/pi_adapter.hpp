#pragma once
// One running Pi process in RPC mode, under supervision.
//
// - start() launches Pi and its reader, standard-error capture and supervisor tasks; every line
//   Pi writes becomes a SequencedOutput on `events()`: numbered from 1 without gaps, stamped
//   with the process epoch.
// - A process that ends under supervision (by itself, by a protocol failure or after
//   shutdown()) ends its output with exactly one ProcessExited item, the last; then the output
//   queue ends once its items are taken. Requests still waiting are failed before that item.
// - The output queue is bounded: while the owner does not take items the supervisor waits and
//   Pi is held back; nothing is dropped. A shutdown request reaches Pi while the supervisor
//   waits (its input closes, and the kill follows the grace), but its answer and the last item
//   come only once the owner has taken what came before: keep taking items while awaiting
//   shutdown().
// - Dropping the adapter kills Pi (its whole process group) without a ProcessExited item; its
//   waiting requests fail with RequestError::Dropped.
// Thread: owned by one task; clients may be used from any task.

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/pi_adapter/adapter_error.hpp"
#include "zuvo/pi_adapter/capture_stderr.hpp"
#include "zuvo/pi_adapter/control.hpp"
#include "zuvo/pi_adapter/launch_config.hpp"
#include "zuvo/pi_adapter/pending_requests.hpp"
#include "zuvo/pi_adapter/pi_client.hpp"
#include "zuvo/pi_adapter/sequenced_output.hpp"
#include "zuvo/pi_adapter/stdout_reader.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::pi_adapter {

class PiAdapter {
 public:
  // Validates and canonicalises the configuration, starts Pi with all three streams piped and
  // starts the process's tasks. Waits for nothing; must run on the task runtime. On failure
  // nothing keeps running. Errors: InvalidConfig, NotExecutable, Io, Spawn, MissingPipe.
  static core::Result<PiAdapter, AdapterError> start(PiLaunchConfig config);

  PiAdapter(PiAdapter&&) noexcept;
  PiAdapter& operator=(PiAdapter&&) noexcept;
  PiAdapter(const PiAdapter&) = delete;
  PiAdapter& operator=(const PiAdapter&) = delete;
  // Marks the process closed and cancels the supervisor, which kills Pi.
  ~PiAdapter();

  const std::string& epoch() const { return epoch_; }

  // A new client of this process. Never fails.
  PiClient client() const;

  // The output queue's receiving end: read until it ends.
  OutputQueue::Receiver& events() { return events_; }

  // The strand the process's reader and supervisor run on. A task that reads events() at Pi's
  // pace does best spawned on it (runtime::spawn_on): the items then reach it on the thread
  // that made them, without a wake-up of another thread for each.
  const runtime::Executor& executor() const { return executor_; }

  // Asks the supervisor to stop Pi (standard input closed; should Pi still run, SIGTERM to its
  // group once half the shutdown grace has passed, and SIGKILL when it is over) and waits for its
  // answer, which comes after the waiting requests were failed and before the ProcessExited item. A
  // shutdown after the process already ended sends nothing. Call it once at a time. The awaitable
  // does not refer to the adapter, so it may run as a task of its own while the owner keeps reading
  // events(). Errors: Closed (the supervisor is gone without answering), Join (the supervisor ended
  // abnormally).
  boost::asio::awaitable<core::Result<void, AdapterError>> shutdown();

 private:
  PiAdapter(std::string epoch, ControlQueue::Sender control, OutputQueue::Receiver events,
            std::shared_ptr<PendingRequests> pending, SharedInteractionRegistry interactions,
            SharedStderrBuffer stderr_buffer, std::shared_ptr<std::atomic<bool>> closed,
            runtime::Executor executor, runtime::Task<void> supervisor, pid_t pid);
  void drop();

  std::string epoch_;
  runtime::Executor executor_;
  ControlQueue::Sender control_;
  OutputQueue::Receiver events_;
  std::shared_ptr<PendingRequests> pending_;
  SharedInteractionRegistry interactions_;
  SharedStderrBuffer stderr_buffer_;
  std::shared_ptr<std::atomic<bool>> closed_;
  runtime::Task<void> supervisor_;  // invalid once taken by shutdown() or moved from
  pid_t pid_ = 0;
};

}  // namespace zuvo::pi_adapter
