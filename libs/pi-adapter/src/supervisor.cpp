#include "supervisor.hpp"

#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "zuvo/runtime/one_shot.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/timer.hpp"

namespace zuvo::pi_adapter::detail {
namespace {

using runtime::branch;
using runtime::Clock;
using runtime::TimePoint;

// Lines on their way to Pi's standard input. Unbounded on purpose: the supervisor must never
// wait for Pi to read, and every line here has a caller waiting for its response, so the
// backlog is bounded by the requests in flight.
using LineQueue = runtime::BoundedQueue<Control::Command>;
using WriteFailure = runtime::OneShot<std::error_code>;

// Owns Pi's standard input and writes the lines in order. After a failed write it closes the
// pipe, reports the failure once, and fails each further line's request with WriteFailed.
// Ends when its queue ends, which closes the pipe; cancelling it stops a write in progress.
boost::asio::awaitable<void> write_stdin(runtime::PipeWriter pipe, LineQueue::Receiver lines,
                                         std::shared_ptr<PendingRequests> pending,
                                         WriteFailure::Sender failed) {
  std::optional<runtime::PipeWriter> open(std::move(pipe));
  std::optional<WriteFailure::Sender> report(std::move(failed));
  while (auto command = co_await lines.recv()) {
    if (open) {
      auto written = co_await open->write_all(std::move(command->line));
      if (written) continue;
      // Stopped on purpose (the supervisor closes Pi's input): not a failure of the line, whose
      // request is answered with the end of the process.
      if (written.error() == std::errc::operation_canceled) co_return;
      open.reset();
      (void)std::move(*report).send(written.error());
      report.reset();
    }
    pending->fail(command->id, RequestError::WriteFailed{});
  }
}

boost::asio::awaitable<bool> queued(
    boost::asio::awaitable<core::Result<void, runtime::SendError<SequencedOutput>>> send) {
  co_return (co_await std::move(send)).ok();
}

boost::asio::awaitable<bool> refused() { co_return false; }

// Numbers `outputs` in order and appends them to `numbered`. Gives false when the counter ran
// out (the rest is dropped).
bool number(std::vector<PiOutput> outputs, std::uint64_t& counter, const std::string& epoch,
            std::vector<SequencedOutput>& numbered) {
  numbered.reserve(numbered.size() + outputs.size());
  for (PiOutput& output : outputs) {
    if (counter == std::numeric_limits<std::uint64_t>::max()) return false;
    ++counter;
    numbered.push_back(SequencedOutput{epoch, counter, std::move(output)});
  }
  return true;
}

// At most this many of the reader's items go out as one run before the other sources are
// looked at again.
constexpr std::size_t kEmitRun = 256;

std::string wait_failure(const std::error_code& error) {
  return "failed waiting for Pi: " + error.message();
}

// What a cancelled or finished supervisor leaves behind: no waiter left waiting, no task of
// the process left running. On the normal path the requests were already failed, so the seal
// does nothing.
struct Release {
  SupervisorParts* parts;
  runtime::Task<void>* writer;
  ~Release() {
    parts->closed->store(true, std::memory_order_release);
    parts->pending->seal(RequestError::Dropped{});
    for (const runtime::Task<void>* task : {&parts->reader_task, &parts->stderr_task, writer}) {
      if (task->valid() && !task->is_finished()) task->cancel();
    }
  }
};

// The branches of the supervisor's loop, by their index in its select.
enum LoopBranch : std::size_t {
  kReaderItem,     // the standard-output reader's next item, or its end
  kControl,        // a command or a shutdown request, or the end of every sender
  kExit,           // Pi's exit
  kTermDeadline,   // half the shutdown's grace is over: time for SIGTERM
  kKillDeadline,   // the grace is over: time for SIGKILL
  kDrainDeadline,  // standard output was read for long enough after the exit
  kWriteFailure,   // the standard-input writer's report
};
// While a run waits for room in the output queue, by their index in that select. The owner takes
// items at its own pace (a page far behind a fast Pi), and a stop must not wait for it.
enum RoomWaitBranch : std::size_t {
  kRoom,                   // the output queue has room, or its owner is gone
  kControlWhileFull,       // as kControl
  kTermDeadlineWhileFull,  // as kTermDeadline
  kKillDeadlineWhileFull,  // as kKillDeadline
};
// How far a run has got into the output queue.
enum class RunProgress {
  kQueued,        // whole, in order
  kWaitsForRoom,  // the queue is full; the rest of the run is kept
  kFailed,        // the owner is gone, or the sequence numbers ran out (the rest is dropped)
};
// Once Pi has closed its standard output: its exit, or the end of the time it has for that.
enum ExitAfterStdoutEndBranch : std::size_t { kExitedAfterStdoutEnd, kAliveAfterStdoutEnd };
// After the loop: the standard-error capture's end, or the end of the time it has left.
enum StderrDrainBranch : std::size_t { kStderrCaptured, kStderrDrainOver };

using ExitAfterStdoutEnd = std::variant<runtime::ExitResult, runtime::DeadlineReached>;

// What the supervisor knows between two turns of its loop, and what an item of each source does
// to it. Lives in supervise()'s frame; no handler waits, so every wait is seen there or in
// queue_run().
class Supervisor {
 public:
  Supervisor(SupervisorParts& parts, runtime::Task<void>& writer, LineQueue::Sender lines,
             WriteFailure::Receiver write_failure)
      : p_(parts),
        writer_(writer),
        lines_(std::move(lines)),
        write_failure_(std::move(write_failure)) {}

  // Pi has exited and its standard output was read to its end.
  bool finished() const { return exit_ && reader_done_; }

  // The next item of a source still of interest, at its LoopBranch index.
  auto next() {
    const TimePoint never = TimePoint::max();
    return runtime::select(
        branch(!reader_done_, p_.reader_items.source()),
        branch(!shutdown_requested_ && !exit_, p_.control.source()),
        branch(!exit_, p_.child.exit_source()),
        branch(term_deadline_.has_value() && !exit_,
               runtime::deadline_source(term_deadline_.value_or(never))),
        branch(kill_due() && !exit_, runtime::deadline_source(kill_deadline_.value_or(never))),
        branch(drain_deadline_.has_value() && !reader_done_,
               runtime::deadline_source(drain_deadline_.value_or(never))),
        branch(!writer_reported_, write_failure_.source()));
  }

  // Numbers `first` and the lines the reader has queued behind it as the next run, so the owner
  // is woken once per run rather than once per line.
  void start_run(PiOutput first) {
    std::vector<PiOutput> outputs;
    outputs.push_back(std::move(first));
    while (outputs.size() < kEmitRun) {
      auto more = p_.reader_items.try_recv_if([](const ReaderItem& queued) {
        return std::holds_alternative<ReaderItem::Output>(queued.value);
      });
      if (!more) break;
      outputs.push_back(std::move(std::get<ReaderItem::Output>(more->value).output));
    }
    run_complete_ = number(std::move(outputs), counter_, p_.epoch, run_);
  }

  // Queues as much of the run as there is room for, without waiting.
  RunProgress push_run() {
    if (!p_.output.try_send_some(run_)) {
      run_.clear();
      return RunProgress::kFailed;
    }
    if (!run_.empty()) return RunProgress::kWaitsForRoom;
    return run_complete_ ? RunProgress::kQueued : RunProgress::kFailed;
  }

  // Room in the output queue, or what must be taken meanwhile, at its RoomWaitBranch index. Pi's
  // exit is left to the loop: nothing is done about it before the run is queued.
  auto room_or_stop() {
    const TimePoint never = TimePoint::max();
    return runtime::select(
        branch(p_.output.room_source()),
        branch(!shutdown_requested_ && !exit_, p_.control.source()),
        branch(term_deadline_.has_value() && !exit_,
               runtime::deadline_source(term_deadline_.value_or(never))),
        branch(kill_due() && !exit_, runtime::deadline_source(kill_deadline_.value_or(never))));
  }

  // Numbers and queues one item.
  boost::asio::awaitable<bool> queue(PiOutput output) {
    return emit(std::move(output), counter_, p_.epoch, p_.output);
  }

  // The reader's queue has ended: after its Failed item once it has read Pi's output to the end
  // (or was cancelled when the drain time was over), else without a closing item.
  void on_reader_gone() {
    reader_done_ = true;
    if (!exit_ && !reader_failed_) {
      diagnostic_ = "Pi stdout reader stopped unexpectedly";
      kill();
    }
  }

  // Gives true when Pi, still running, must now exit by itself within kExitAfterEofLimit.
  bool on_stdout_end(const ReaderItem::Eof& eof) {
    reader_done_ = true;
    if (eof.unterminated > 0) {
      diagnostic_ =
          "stdout ended with " + std::to_string(eof.unterminated) + " unterminated frame bytes";
      kill();
      return false;
    }
    return !exit_ && !shutdown_requested_;
  }

  // Pi's exit, or the end of its time for it, at the ExitAfterStdoutEndBranch index.
  auto exit_after_stdout_end() const {
    return runtime::select(
        branch(p_.child.exit_source()),
        branch(runtime::deadline_source(
            runtime::deadline_after(kExitAfterEofLimit).value_or(TimePoint::max()))));
  }

  void on_exit_after_stdout_end(const ExitAfterStdoutEnd& waited) {
    if (waited.index() == kAliveAfterStdoutEnd) {
      diagnostic_ = "Pi stdout closed while process remained alive";
      kill();
      return;
    }
    const auto& result = std::get<kExitedAfterStdoutEnd>(waited);
    if (result) {
      exit_.emplace(result->code);
    } else {
      exit_.emplace(std::nullopt);
      diagnostic_ = wait_failure(result.error());
    }
  }

  // The reader reads on and drops the rest, so Pi's output stays open until Pi has ended: the
  // SIGTERM that lets it end its tools comes before a write to a closed pipe could end it.
  void on_reader_failed(const ReaderItem::Failed& failed) {
    reader_failed_ = true;
    diagnostic_ = failed.diagnostic;
    kill();
  }

  void on_control(std::optional<Control> message) {
    if (!message) {
      request_shutdown();  // the adapter and every client are gone
    } else if (auto* command = std::get_if<Control::Command>(&message->value)) {
      if (lines_) {
        auto handed = lines_->try_send(std::move(*command));
        if (!handed) fail_command(handed.error().item);
      } else {
        fail_command(*command);
      }
    } else {
      waiters_.push_back(std::move(std::get<Control::Shutdown>(message->value).reply));
      request_shutdown();
    }
  }

  void on_exit(const runtime::ExitResult& result) {
    if (result) {
      exit_.emplace(result->code);
    } else {
      // A wait that failed tells nothing more will come: count it as an exit without code.
      exit_.emplace(std::nullopt);
      diagnostic_ = wait_failure(result.error());
      kill();
    }
    if (!reader_done_) drain_deadline_ = runtime::deadline_after(kStdoutDrainLimit);
  }

  void on_term_deadline() {
    term_deadline_.reset();
    terminate();
  }

  void on_kill_deadline() {
    (void)p_.child.kill();
    kill_deadline_.reset();
  }

  // The drain time after Pi's exit is for Pi's output to come to its end. While the run waits for
  // the owner to make room, the reader is held back and cannot get there, so that time is not
  // counted: an owner far behind when Pi exits still gets every line Pi wrote.
  void on_waited_for_room(Clock::duration waited) {
    if (drain_deadline_) *drain_deadline_ += waited;
  }

  void on_drain_deadline() {
    // Whatever the reader already queued is still taken; its queue ends once it has gone.
    p_.reader_task.cancel();
    drain_deadline_.reset();
  }

  void on_write_failure(const WriteFailure::Receiver::Output& report) {
    writer_reported_ = true;
    if (report) {
      // The writer failed the request itself and fails every later line the same way.
      diagnostic_ = "failed to write a command to Pi stdin";
      kill();
      lines_.reset();
    }
  }

  // Ends Pi: SIGTERM to its group at once, on which Pi ends the tools it started in groups and
  // sessions of their own (nothing else can reach them), and SIGKILL once half the shutdown's
  // grace has passed without its exit. A failure to signal is ignored.
  void kill() {
    term_deadline_.reset();
    terminate();
    const auto kill_at = runtime::deadline_after(p_.shutdown_grace / 2);
    if (!kill_deadline_ || (kill_at && *kill_at < *kill_deadline_)) kill_deadline_ = kill_at;
  }

  // Once the loop has ended: how Pi ended. Fails the requests still waiting the same way and
  // answers the shutdown requests.
  ExitReason settle() {
    const std::optional<std::int32_t> code = *exit_;
    std::optional<ExitReason> reason;
    if (diagnostic_) {
      reason.emplace(ExitReason::ProtocolFailed{*diagnostic_});
      p_.pending->seal(RequestError::Protocol{*diagnostic_});
    } else {
      if (shutdown_requested_) {
        reason.emplace(ExitReason::Shutdown{code});
      } else {
        reason.emplace(ExitReason::Exited{code, code.has_value() && *code == 0});
      }
      p_.pending->seal(RequestError::Exited{code});
    }
    for (auto& waiter : waiters_) (void)std::move(waiter).send(ShutdownDone{});
    return std::move(*reason);
  }

 private:
  void close_stdin() {
    lines_.reset();
    writer_.cancel();
    writer_reported_ = true;  // what the writer says from now on is about our own closing
  }

  void fail_command(const Control::Command& command) {
    p_.pending->fail(command.id, RequestError::WriteFailed{});
    diagnostic_ = "failed to write a command to Pi stdin";
    kill();
    close_stdin();
  }

  void terminate() {
    if (terminated_) return;
    terminated_ = true;
    (void)p_.child.terminate();
  }

  // SIGKILL only ever follows SIGTERM, also when both fall due in the same turn.
  bool kill_due() const { return kill_deadline_.has_value() && !term_deadline_.has_value(); }

  // Pi's input is closed now, which ends it; should it still run once half the grace has passed
  // it gets SIGTERM, and SIGKILL when the grace is over.
  void request_shutdown() {
    shutdown_requested_ = true;
    p_.closed->store(true, std::memory_order_release);
    close_stdin();
    if (!terminated_) term_deadline_ = runtime::deadline_after(p_.shutdown_grace / 2);
    if (!kill_deadline_) kill_deadline_ = runtime::deadline_after(p_.shutdown_grace);
  }

  SupervisorParts& p_;
  runtime::Task<void>& writer_;
  std::optional<LineQueue::Sender> lines_;
  WriteFailure::Receiver write_failure_;
  // The exit: known once observed; its code is absent after a signal or a failed wait.
  std::optional<std::optional<std::int32_t>> exit_;
  bool reader_done_ = false;    // the reader's queue has ended
  bool reader_failed_ = false;  // its Failed item came: nothing more of Pi's output is taken
  bool shutdown_requested_ = false;
  bool writer_reported_ = false;
  bool terminated_ = false;  // SIGTERM was sent
  std::optional<std::string> diagnostic_;
  std::optional<TimePoint> term_deadline_;
  std::optional<TimePoint> kill_deadline_;
  std::optional<TimePoint> drain_deadline_;
  std::vector<runtime::OneShot<ShutdownDone>::Sender> waiters_;
  std::uint64_t counter_ = 0;
  // The numbered items of the run not yet in the output queue, and whether none was left out.
  std::vector<SequencedOutput> run_;
  bool run_complete_ = true;
};

// Queues the run that starts with `first`, whole and in order: no other item of the reader is
// taken until it is. While the output queue is full, a shutdown request still closes Pi's input
// and its grace still ends in SIGTERM and then a kill, so a stop reaches Pi without waiting for the
// owner to catch up with everything queued; Pi itself is held back meanwhile, as its lines wait in
// the reader's queue and then in the pipe. Gives false when the run could not be queued whole.
boost::asio::awaitable<bool> queue_run(Supervisor& s, PiOutput first) {
  s.start_run(std::move(first));
  RunProgress progress = s.push_run();
  while (progress == RunProgress::kWaitsForRoom) {
    const TimePoint waiting_since = Clock::now();
    auto woken = co_await s.room_or_stop();
    s.on_waited_for_room(Clock::now() - waiting_since);
    switch (woken.index()) {
      case kRoom:
        break;
      case kControlWhileFull:
        s.on_control(std::move(std::get<kControlWhileFull>(woken)));
        break;
      case kTermDeadlineWhileFull:
        s.on_term_deadline();
        break;
      case kKillDeadlineWhileFull:
        s.on_kill_deadline();
        break;
    }
    progress = s.push_run();
  }
  co_return progress == RunProgress::kQueued;
}

}  // namespace

boost::asio::awaitable<bool> emit(PiOutput output, std::uint64_t& counter, const std::string& epoch,
                                  const OutputQueue::Sender& out) {
  if (counter == std::numeric_limits<std::uint64_t>::max()) return refused();
  ++counter;
  return queued(out.send(SequencedOutput{epoch, counter, std::move(output)}));
}

boost::asio::awaitable<void> supervise(SupervisorParts p) {
  auto [line_tx, line_rx] = LineQueue::create(std::numeric_limits<std::size_t>::max());
  auto [failure_tx, failure_rx] = WriteFailure::create();
  runtime::Task<void> writer = runtime::spawn(
      write_stdin(std::move(p.stdin_pipe), std::move(line_rx), p.pending, std::move(failure_tx)));
  Supervisor s(p, writer, std::move(line_tx), std::move(failure_rx));
  Release release{&p, &writer};

  while (!s.finished()) {
    auto next = co_await s.next();
    switch (next.index()) {
      case kReaderItem: {
        std::optional<ReaderItem>& item = std::get<kReaderItem>(next);
        if (!item) {
          s.on_reader_gone();
        } else if (auto* output = std::get_if<ReaderItem::Output>(&item->value)) {
          if (!co_await queue_run(s, std::move(output->output))) s.kill();
        } else if (auto* eof = std::get_if<ReaderItem::Eof>(&item->value)) {
          if (s.on_stdout_end(*eof)) {
            const ExitAfterStdoutEnd waited = co_await s.exit_after_stdout_end();
            s.on_exit_after_stdout_end(waited);
          }
        } else {
          s.on_reader_failed(std::get<ReaderItem::Failed>(item->value));
        }
        break;
      }
      case kControl:
        s.on_control(std::move(std::get<kControl>(next)));
        break;
      case kExit:
        s.on_exit(std::get<kExit>(next));
        break;
      case kTermDeadline:
        s.on_term_deadline();
        break;
      case kKillDeadline:
        s.on_kill_deadline();
        break;
      case kDrainDeadline:
        s.on_drain_deadline();
        break;
      case kWriteFailure:
        s.on_write_failure(std::get<kWriteFailure>(next));
        break;
    }
  }

  p.closed->store(true, std::memory_order_release);
  (void)co_await p.reader_task.join();
  {
    auto ended = co_await runtime::select(
        branch(p.stderr_task),
        branch(runtime::deadline_source(
            runtime::deadline_after(kStderrDrainLimit).value_or(TimePoint::max()))));
    if (ended.index() == kStderrDrainOver) p.stderr_task.cancel();
  }
  StderrSnapshot snapshot;
  {
    auto buffer = co_await p.stderr_buffer.lock();
    snapshot = buffer->snapshot();
  }
  PiOutput last{PiOutput::ProcessExited{s.settle(), std::move(snapshot)}};
  (void)co_await s.queue(std::move(last));
}

}  // namespace zuvo::pi_adapter::detail
