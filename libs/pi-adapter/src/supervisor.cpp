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

boost::asio::awaitable<bool> queued_all(
    boost::asio::awaitable<core::Result<void, runtime::SendError<std::vector<SequencedOutput>>>>
        send,
    bool complete) {
  const bool sent = (co_await std::move(send)).ok();
  co_return sent&& complete;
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

}  // namespace

boost::asio::awaitable<bool> emit(PiOutput output, std::uint64_t& counter, const std::string& epoch,
                                  const OutputQueue::Sender& out) {
  if (counter == std::numeric_limits<std::uint64_t>::max()) return refused();
  ++counter;
  return queued(out.send(SequencedOutput{epoch, counter, std::move(output)}));
}

boost::asio::awaitable<bool> emit_all(std::vector<PiOutput> outputs, std::uint64_t& counter,
                                      const std::string& epoch, const OutputQueue::Sender& out) {
  std::vector<SequencedOutput> numbered;
  numbered.reserve(outputs.size());
  bool complete = true;
  for (PiOutput& output : outputs) {
    if (counter == std::numeric_limits<std::uint64_t>::max()) {
      complete = false;
      break;
    }
    ++counter;
    numbered.push_back(SequencedOutput{epoch, counter, std::move(output)});
  }
  return queued_all(out.send_all(std::move(numbered)), complete);
}

boost::asio::awaitable<void> supervise(SupervisorParts p) {
  auto [line_tx, line_rx] = LineQueue::create(std::numeric_limits<std::size_t>::max());
  auto [failure_tx, failure_rx] = WriteFailure::create();
  std::optional<LineQueue::Sender> lines(std::move(line_tx));
  runtime::Task<void> writer = runtime::spawn(
      write_stdin(std::move(p.stdin_pipe), std::move(line_rx), p.pending, std::move(failure_tx)));
  Release release{&p, &writer};

  // The exit: known once observed; its code is absent after a signal or a failed wait.
  std::optional<std::optional<std::int32_t>> exit;
  bool reader_done = false;
  bool shutdown_requested = false;
  bool writer_reported = false;
  std::optional<std::string> diagnostic;
  std::optional<TimePoint> kill_deadline;
  std::optional<TimePoint> drain_deadline;
  std::vector<runtime::OneShot<ShutdownDone>::Sender> waiters;
  std::uint64_t counter = 0;

  auto kill = [&p] { (void)p.child.kill(); };
  auto close_stdin = [&] {
    lines.reset();
    writer.cancel();
    writer_reported = true;  // what the writer says from now on is about our own closing
  };
  auto record_exit = [&](const runtime::ExitResult& result) {
    if (result) {
      exit.emplace(result->code);
    } else {
      // A wait that failed tells nothing more will come: count it as an exit without code.
      exit.emplace(std::nullopt);
      diagnostic = wait_failure(result.error());
      kill();
    }
    if (!reader_done) drain_deadline = runtime::deadline_after(kStdoutDrainLimit);
  };
  auto fail_command = [&](const Control::Command& command) {
    p.pending->fail(command.id, RequestError::WriteFailed{});
    diagnostic = "failed to write a command to Pi stdin";
    kill();
    close_stdin();
  };
  auto request_shutdown = [&] {
    shutdown_requested = true;
    p.closed->store(true, std::memory_order_release);
    close_stdin();
    kill_deadline = runtime::deadline_after(p.shutdown_grace);
  };

  while (!(exit && reader_done)) {
    const TimePoint never = TimePoint::max();
    auto next =
        co_await runtime::select(branch(!reader_done, p.reader_items.source()),
                                 branch(!shutdown_requested && !exit, p.control.source()),
                                 branch(!exit, p.child.exit_source()),
                                 branch(kill_deadline.has_value() && !exit,
                                        runtime::deadline_source(kill_deadline.value_or(never))),
                                 branch(drain_deadline.has_value() && !reader_done,
                                        runtime::deadline_source(drain_deadline.value_or(never))),
                                 branch(!writer_reported, failure_rx.source()));

    switch (next.index()) {
      case 0: {
        auto& item = std::get<0>(next);
        if (!item) {
          // The reader is gone without a closing item.
          reader_done = true;
          if (!exit) {
            diagnostic = "Pi stdout reader stopped unexpectedly";
            kill();
          }
        } else if (auto* output = std::get_if<ReaderItem::Output>(&item->value)) {
          // The lines the reader has queued behind it go out in the same run, so the owner is
          // woken once per run rather than once per line. Nothing else is looked at until the
          // run is queued: the order of items is kept.
          std::vector<PiOutput> run;
          run.push_back(std::move(output->output));
          while (run.size() < kEmitRun) {
            auto more = p.reader_items.try_recv_if([](const ReaderItem& queued) {
              return std::holds_alternative<ReaderItem::Output>(queued.value);
            });
            if (!more) break;
            run.push_back(std::move(std::get<ReaderItem::Output>(more->value).output));
          }
          if (!co_await emit_all(std::move(run), counter, p.epoch, p.output)) kill();
        } else if (auto* eof = std::get_if<ReaderItem::Eof>(&item->value)) {
          reader_done = true;
          if (eof->unterminated > 0) {
            diagnostic = "stdout ended with " + std::to_string(eof->unterminated) +
                         " unterminated frame bytes";
            kill();
          } else if (!exit && !shutdown_requested) {
            auto waited = co_await runtime::select(
                branch(p.child.exit_source()),
                branch(runtime::deadline_source(
                    runtime::deadline_after(kExitAfterEofLimit).value_or(never))));
            if (waited.index() == 0) {
              const auto& result = std::get<0>(waited);
              if (result) {
                exit.emplace(result->code);
              } else {
                exit.emplace(std::nullopt);
                diagnostic = wait_failure(result.error());
              }
            } else {
              diagnostic = "Pi stdout closed while process remained alive";
              kill();
            }
          }
        } else {
          reader_done = true;
          diagnostic = std::get<ReaderItem::Failed>(item->value).diagnostic;
          kill();
        }
        break;
      }
      case 1: {
        auto& message = std::get<1>(next);
        if (!message) {
          request_shutdown();  // the adapter and every client are gone
        } else if (auto* command = std::get_if<Control::Command>(&message->value)) {
          if (lines) {
            auto handed = lines->try_send(std::move(*command));
            if (!handed) fail_command(handed.error().item);
          } else {
            fail_command(*command);
          }
        } else {
          waiters.push_back(std::move(std::get<Control::Shutdown>(message->value).reply));
          request_shutdown();
        }
        break;
      }
      case 2:
        record_exit(std::get<2>(next));
        break;
      case 3:
        kill();
        kill_deadline.reset();
        break;
      case 4:
        // Whatever the reader already queued is still taken; its queue ends once it has gone.
        p.reader_task.cancel();
        drain_deadline.reset();
        break;
      case 5: {
        writer_reported = true;
        if (std::get<5>(next)) {
          // The writer failed the request itself and fails every later line the same way.
          diagnostic = "failed to write a command to Pi stdin";
          kill();
          lines.reset();
        }
        break;
      }
    }
  }

  p.closed->store(true, std::memory_order_release);
  (void)co_await p.reader_task.join();
  {
    auto ended = co_await runtime::select(
        branch(p.stderr_task),
        branch(runtime::deadline_source(
            runtime::deadline_after(kStderrDrainLimit).value_or(TimePoint::max()))));
    if (ended.index() == 1) p.stderr_task.cancel();
  }
  StderrSnapshot snapshot;
  {
    auto buffer = co_await p.stderr_buffer.lock();
    snapshot = buffer->snapshot();
  }

  const std::optional<std::int32_t> code = *exit;
  std::optional<ExitReason> reason;
  if (diagnostic) {
    reason.emplace(ExitReason::ProtocolFailed{*diagnostic});
    p.pending->seal(RequestError::Protocol{*diagnostic});
  } else {
    if (shutdown_requested) {
      reason.emplace(ExitReason::Shutdown{code});
    } else {
      reason.emplace(ExitReason::Exited{code, code.has_value() && *code == 0});
    }
    p.pending->seal(RequestError::Exited{code});
  }
  for (auto& waiter : waiters) (void)std::move(waiter).send(ShutdownDone{});
  PiOutput last{PiOutput::ProcessExited{std::move(*reason), std::move(snapshot)}};
  (void)co_await emit(std::move(last), counter, p.epoch, p.output);
}

}  // namespace zuvo::pi_adapter::detail
