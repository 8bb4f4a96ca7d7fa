/*
 * Launches Pi and owns the tasks around it. start canonicalises the configured paths and spawns
 * the child with piped stdio. It runs a stdout reader and the supervisor on one shared executor,
 * and a stderr capture on its own; the supervisor takes over the child, its stdin and both other
 * tasks. The adapter keeps the control sender and the event receiver, plus the state it shares
 * with clients: the pending table, interaction registry, stderr buffer and closed flag. shutdown
 * asks the supervisor to stop and waits for its answer; dropping or overwriting an adapter instead
 * sets the flag and cancels the supervisor.
 */
#include "zuvo/pi_adapter/pi_adapter.hpp"

#include <utility>

#include "supervisor.hpp"
#include "zuvo/core/try.hpp"
#include "zuvo/core/uuid.hpp"
#include "zuvo/pi_adapter/discovery.hpp"
#include "zuvo/pi_adapter/rpc_launch.hpp"

namespace zuvo::pi_adapter {
namespace {

// Only the call that flips the closed flag sends a Shutdown request and waits for its
// ShutdownDone. A refused send or a reply channel closed unanswered both mean the supervisor is
// already gone, reported as Closed.
boost::asio::awaitable<core::Result<void, AdapterError>> shutdown_process(
    std::shared_ptr<std::atomic<bool>> closed, ControlQueue::Sender control,
    runtime::Task<void> supervisor) {
  // Already closed: the process ended (or is ending) by itself, so there is nothing to ask.
  if (!closed->exchange(true, std::memory_order_acq_rel)) {
    auto [reply, answer] = runtime::OneShot<ShutdownDone>::create();
    Control request{Control::Shutdown{std::move(reply)}};
    if (!co_await control.send(std::move(request))) {
      co_return core::err(AdapterError::Closed{});
    }
    if (!co_await answer.recv()) co_return core::err(AdapterError::Closed{});
  }
  // A supervisor still running is between answering and its last item: nothing to collect.
  if (supervisor.valid() && supervisor.is_finished()) {
    // A join error becomes Join: a cancelled supervisor gets a fixed message, any other failure
    // passes its own message on.
    auto joined = co_await supervisor.join();
    if (!joined) {
      const auto& error = joined.error();
      co_return core::err(AdapterError::Join{error.kind == runtime::JoinErrorKind::Cancelled
                                                 ? "the supervisor was cancelled"
                                                 : error.message});
    }
  }
  co_return core::Result<void, AdapterError>{};
}

}  // namespace

core::Result<PiAdapter, AdapterError> PiAdapter::start(PiLaunchConfig config) {
  ZUVO_TRY_VOID(validate_config(config));
  // The canonical forms replace the configured paths, so the child is launched with them.
  ZUVO_TRY(config.executable, canonical_executable(config.executable));
  ZUVO_TRY(config.workspace, canonical_directory(config.workspace));
  if (config.profile_dir) {
    ZUVO_TRY(config.profile_dir, canonical_directory(*config.profile_dir));
  }

  auto child = runtime::spawn_child(rpc_child_options(config));
  if (!child) return core::err(AdapterError::Spawn{child.error()});
  const pid_t pid = child->pid();
  auto stdin_pipe = child->take_stdin();
  // A missing pipe returns before any task is spawned, so nothing is left running on the shared
  // state below.
  if (!stdin_pipe) return core::err(AdapterError::MissingPipe{"stdin"});
  auto stdout_pipe = child->take_stdout();
  if (!stdout_pipe) return core::err(AdapterError::MissingPipe{"stdout"});
  auto stderr_pipe = child->take_stderr();
  if (!stderr_pipe) return core::err(AdapterError::MissingPipe{"stderr"});

  // A fresh UUID v7 per launch; the supervisor stamps it on every output and each client gets a
  // copy.
  std::string epoch = core::new_uuid_v7();
  auto pending = std::make_shared<PendingRequests>();
  SharedInteractionRegistry interactions;
  SharedStderrBuffer stderr_buffer(config.stderr_limit);
  auto closed = std::make_shared<std::atomic<bool>>(false);

  // All three queues share the one event_capacity bound.
  auto [control_tx, control_rx] = ControlQueue::create(config.event_capacity);
  auto [output_tx, output_rx] = OutputQueue::create(config.event_capacity);
  auto [reader_tx, reader_rx] = ReaderQueue::create(config.event_capacity);

  // The reader and the supervisor pass every line of Pi's output between them.
  const runtime::Executor strand = runtime::make_task_executor();
  // The reader task is moved into the supervisor's parts below, so the supervisor, not the
  // adapter, decides when it is joined or cancelled.
  auto reader_task = runtime::spawn_on(
      strand,
      read_stdout(std::move(*stdout_pipe), pi_protocol::JsonlDecoder(config.max_frame_size),
                  config.malformed_frame_limit, pending, interactions, std::move(reader_tx)));
  auto stderr_task = runtime::spawn(capture_stderr(std::move(*stderr_pipe), stderr_buffer));
  auto supervisor = runtime::spawn_on(
      strand, detail::supervise(detail::SupervisorParts{
                  std::move(*child), std::move(*stdin_pipe), std::move(control_rx),
                  std::move(reader_rx), std::move(output_tx), epoch, pending, stderr_buffer, closed,
                  config.shutdown_grace, std::move(reader_task), std::move(stderr_task)}));

  return PiAdapter(std::move(epoch), std::move(control_tx), std::move(output_rx),
                   std::move(pending), std::move(interactions), std::move(stderr_buffer),
                   std::move(closed), strand, std::move(supervisor), pid);
}

PiAdapter::PiAdapter(std::string epoch, ControlQueue::Sender control, OutputQueue::Receiver events,
                     std::shared_ptr<PendingRequests> pending,
                     SharedInteractionRegistry interactions, SharedStderrBuffer stderr_buffer,
                     std::shared_ptr<std::atomic<bool>> closed, runtime::Executor executor,
                     runtime::Task<void> supervisor, pid_t pid)
    : epoch_(std::move(epoch)),
      executor_(std::move(executor)),
      control_(std::move(control)),
      events_(std::move(events)),
      pending_(std::move(pending)),
      interactions_(std::move(interactions)),
      stderr_buffer_(std::move(stderr_buffer)),
      closed_(std::move(closed)),
      supervisor_(std::move(supervisor)),
      pid_(pid) {}

PiAdapter::PiAdapter(PiAdapter&&) noexcept = default;

PiAdapter& PiAdapter::operator=(PiAdapter&& other) noexcept {
  if (this != &other) {
    // The current supervisor is cancelled and its flag set before its handles are overwritten;
    // otherwise that process would be left without an owner.
    drop();
    epoch_ = std::move(other.epoch_);
    executor_ = std::move(other.executor_);
    control_ = std::move(other.control_);
    events_ = std::move(other.events_);
    pending_ = std::move(other.pending_);
    interactions_ = std::move(other.interactions_);
    stderr_buffer_ = std::move(other.stderr_buffer_);
    closed_ = std::move(other.closed_);
    // exchange leaves other without a valid task, so other's own drop later cancels nothing.
    supervisor_ = std::exchange(other.supervisor_, {});
    pid_ = other.pid_;
  }
  return *this;
}

PiAdapter::~PiAdapter() { drop(); }

void PiAdapter::drop() {
  // A moved-from adapter has a null closed_, so its destructor must skip the store.
  if (closed_) closed_->store(true, std::memory_order_release);
  if (supervisor_.valid()) std::exchange(supervisor_, {}).cancel();
}

PiClient PiAdapter::client() const {
  return PiClient(epoch_, control_, pending_, interactions_, stderr_buffer_, closed_, pid_);
}

boost::asio::awaitable<core::Result<void, AdapterError>> PiAdapter::shutdown() {
  // The supervisor task is handed to the coroutine, so a later drop or a second shutdown finds no
  // valid task to cancel.
  return shutdown_process(closed_, control_, std::exchange(supervisor_, {}));
}

}  // namespace zuvo::pi_adapter
