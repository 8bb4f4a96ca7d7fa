#include "zuvo/runtime/child_output.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::runtime {

namespace {

constexpr std::size_t kBlock = 8'192;

// What one reader has gathered so far; shared so that a reader cut off at the drain bound still
// leaves what it read.
struct Capture {
  std::mutex mutex;
  CapturedOutput output;
  std::error_code error;
};

boost::asio::awaitable<void> pump(std::shared_ptr<Capture> capture, PipeReader reader,
                                  std::size_t limit) {
  {
    std::lock_guard lock(capture->mutex);
    capture->output.complete = false;
    capture->output.bytes.reserve(std::min(limit, kBlock));
  }
  for (;;) {
    auto chunk = co_await reader.read_chunk(kBlock);
    std::lock_guard lock(capture->mutex);
    CapturedOutput& out = capture->output;
    if (!chunk) {
      // A read ended by our own cancellation is an unfinished stream, not a read failure.
      if (chunk.error() != std::errc::operation_canceled) capture->error = chunk.error();
      co_return;
    }
    if (chunk->empty()) {
      out.complete = true;
      co_return;
    }
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    out.total_bytes = chunk->size() > max - out.total_bytes ? max : out.total_bytes + chunk->size();
    const std::size_t room = limit - out.bytes.size();
    out.bytes.append(*chunk, 0, std::min(room, chunk->size()));
    out.truncated = out.total_bytes > out.bytes.size();
  }
}

// Cancels reader tasks that are still running when the collection is abandoned.
struct CancelReaders {
  std::vector<Task<void>> tasks;
  ~CancelReaders() {
    for (auto& t : tasks) {
      if (!t.is_finished()) t.cancel();
    }
  }
};

}  // namespace

boost::asio::awaitable<core::Result<CapturedOutput, std::error_code>> read_bounded(
    PipeReader reader, std::size_t limit) {
  auto capture = std::make_shared<Capture>();
  co_await pump(capture, std::move(reader), limit);
  std::lock_guard lock(capture->mutex);
  if (capture->error) co_return core::err(capture->error);
  co_return std::move(capture->output);
}

boost::asio::awaitable<core::Result<CollectedOutput, CollectError>> collect_output(
    Child child, CollectOptions options) {
  auto out = std::make_shared<Capture>();
  auto err = std::make_shared<Capture>();
  CancelReaders readers;
  if (auto r = child.take_stdout()) {
    readers.tasks.push_back(spawn(pump(out, std::move(*r), options.stdout_limit)));
  }
  if (auto r = child.take_stderr()) {
    readers.tasks.push_back(spawn(pump(err, std::move(*r), options.stderr_limit)));
  }

  auto first =
      co_await select(branch(child.exit_source()),
                      branch(options.deadline.has_value(),
                             deadline_source(options.deadline.value_or(TimePoint::max()))));
  // When both were ready by the time this task looked, the exit came first: answer it.
  std::optional<ExitResult> exited;
  if (first.index() == 0) {
    exited = std::move(std::get<0>(first));
  } else {
    exited = child.try_wait();
  }
  if (!exited) {
    // Killing the group also ends grandchildren that hold the pipes, so the readers end too.
    (void)child.kill();
    (void)co_await child.wait();
    for (auto& t : readers.tasks) t.cancel();
    for (auto& t : readers.tasks) (void)co_await t.join();
    co_return core::err(CollectError{CollectFailure::TimedOut, {}, {}});
  }
  ExitResult exit = std::move(*exited);
  if (!exit) co_return core::err(CollectError{CollectFailure::Wait, {}, exit.error()});

  const auto drain_end =
      options.drain_limit ? deadline_after(*options.drain_limit) : std::optional<TimePoint>{};
  for (auto& t : readers.tasks) {
    auto done = co_await select(
        branch(t),
        branch(drain_end.has_value(), deadline_source(drain_end.value_or(TimePoint::max()))));
    if (done.index() == 1) {
      t.cancel();
      (void)co_await t.join();
    }
  }

  CollectedOutput result;
  result.status = *exit;
  {
    std::lock_guard lock(out->mutex);
    if (out->error) co_return core::err(CollectError{CollectFailure::Read, "stdout", out->error});
    result.stdout_output = std::move(out->output);
  }
  {
    std::lock_guard lock(err->mutex);
    if (err->error) co_return core::err(CollectError{CollectFailure::Read, "stderr", err->error});
    result.stderr_output = std::move(err->output);
  }
  co_return result;
}

}  // namespace zuvo::runtime
