#include "zuvo/pi_adapter/probe.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/pi_adapter/discovery.hpp"
#include "zuvo/pi_adapter/stderr_buffer.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/runtime/timer.hpp"

namespace zuvo::pi_adapter {
namespace {

using boost::asio::awaitable;

constexpr std::size_t kProbeReadSize = 4096;

using StreamResult = core::Result<StderrBuffer, std::error_code>;

// Decodes a byte stream chunk by chunk exactly as the whole stream would be
// decoded at once: a character cut by a read boundary is held back until the
// next chunk completes it (or the stream ends).
class LossyUtf8Stream {
 public:
  // The decoded text of everything up to the last character that may still be
  // completed by later bytes.
  std::string push(std::string_view chunk) {
    held_.append(chunk);
    const std::size_t keep = unfinished_tail(held_);
    std::string text =
        core::decode_utf8_lossy(std::string_view(held_).substr(0, held_.size() - keep));
    held_.erase(0, held_.size() - keep);
    return text;
  }

  // The held bytes at the end of the stream, each bad sequence one U+FFFD.
  std::string finish() { return core::decode_utf8_lossy(std::exchange(held_, {})); }

 private:
  // Length of the trailing bytes that begin a sequence the next bytes could
  // still complete. A byte that is not a continuation byte always starts a
  // fresh sequence, so decoding the bytes before it cannot depend on what follows.
  static std::size_t unfinished_tail(std::string_view bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
      const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;
      auto checked = core::validate_utf8(bytes.substr(bytes.size() - back));
      const bool open = !checked.ok() && checked.error().valid_up_to == 0 &&
                        checked.error().ends_inside_sequence();
      return open ? back : 0;
    }
    return 0;
  }

  std::string held_;
};

// Reads one output stream to its end, keeping only its redacted, capped form.
// The bytes are decoded before they reach the buffer, so its over-long-line
// rule measures the text, as redacting the decoded output at once would: 3,000
// bytes of 0xFF become 9,000 bytes of replacement characters, an over-long line.
awaitable<StreamResult> read_redacted(runtime::PipeReader reader) {
  StderrBuffer buffer(kProbeOutputLimit);
  LossyUtf8Stream decoder;
  for (;;) {
    ZUVO_CO_TRY(auto chunk, co_await reader.read_chunk(kProbeReadSize));
    if (chunk.empty()) {
      buffer.push(decoder.finish());
      co_return std::move(buffer);
    }
    buffer.push(decoder.push(chunk));
  }
}

// Stops the stream readers on every way out of the probe; a grandchild that
// still holds a pipe must not keep them reading after the probe has answered.
struct CancelReaders {
  runtime::Task<StreamResult> stdout_reader;
  runtime::Task<StreamResult> stderr_reader;
  ~CancelReaders() {
    stdout_reader.cancel();
    stderr_reader.cancel();
  }
};

// A reader task that ended without a value (it only fails on an exception) is
// reported like a failed read.
core::Result<StderrBuffer, std::error_code> joined(runtime::JoinResult<StreamResult> result) {
  if (!result.ok()) return core::err(std::make_error_code(std::errc::io_error));
  return std::move(result).value();
}

}  // namespace

awaitable<core::Result<PiProbeOutcome, AdapterError>> probe_version(
    std::filesystem::path executable, std::chrono::steady_clock::duration limit) {
  ZUVO_CO_TRY(std::filesystem::path canonical, canonical_executable(executable));

  runtime::ChildOptions options;
  options.program = canonical;
  options.args = {"--version"};
  options.stdin_mode = runtime::Stdio::Null;
  options.stdout_mode = runtime::Stdio::Piped;
  options.stderr_mode = runtime::Stdio::Piped;
  auto spawned = runtime::spawn_child(std::move(options));
  if (!spawned.ok()) co_return core::err(AdapterError::Spawn{spawned.error()});
  // Dropping the child on any way out kills its process group.
  runtime::Child child = std::move(spawned).value();

  auto stdout_pipe = child.take_stdout();
  auto stderr_pipe = child.take_stderr();
  if (!stdout_pipe || !stderr_pipe) {
    co_return core::err(AdapterError::Spawn{std::make_error_code(std::errc::broken_pipe)});
  }
  const std::optional<runtime::TimePoint> deadline = runtime::deadline_after(limit);
  CancelReaders readers{runtime::spawn(read_redacted(std::move(*stdout_pipe))),
                        runtime::spawn(read_redacted(std::move(*stderr_pipe)))};

  std::optional<runtime::ExitStatus> status;
  std::optional<StderrBuffer> stdout_buffer;
  std::optional<StderrBuffer> stderr_buffer;
  while (!status || !stdout_buffer || !stderr_buffer) {
    auto ready = co_await runtime::select(
        runtime::branch(!status.has_value(), child.exit_source()),
        runtime::branch(!stdout_buffer.has_value(), readers.stdout_reader),
        runtime::branch(!stderr_buffer.has_value(), readers.stderr_reader),
        runtime::branch(deadline.has_value(),
                        runtime::deadline_source(deadline.value_or(runtime::TimePoint::max()))));
    switch (ready.index()) {
      case 0: {
        auto& exit = std::get<0>(ready);
        if (!exit.ok()) co_return core::err(AdapterError::Spawn{exit.error()});
        status = exit.value();
        break;
      }
      case 1: {
        auto out = joined(std::move(std::get<1>(ready)));
        if (!out.ok()) co_return core::err(AdapterError::Spawn{out.error()});
        stdout_buffer.emplace(std::move(out).value());
        break;
      }
      case 2: {
        auto err = joined(std::move(std::get<2>(ready)));
        if (!err.ok()) co_return core::err(AdapterError::Spawn{err.error()});
        stderr_buffer.emplace(std::move(err).value());
        break;
      }
      default:
        // Waiting for the killed child to be reaped means it is really gone
        // when the caller hears of the time-out; a kill cannot be ignored, so
        // this wait is short.
        (void)child.kill();
        (void)co_await child.wait();
        co_return core::err(AdapterError::ProbeTimedOut{});
    }
  }

  if (!status->success()) {
    co_return core::err(AdapterError::ProbeFailed{status->code, stderr_buffer->snapshot().text});
  }
  const std::string text = stdout_buffer->snapshot().text;
  const std::string_view version = core::trim_unicode_white_space(text);
  if (version.empty()) co_return core::err(AdapterError::EmptyVersion{});
  co_return PiProbeOutcome{std::move(canonical), std::string(version)};
}

}  // namespace zuvo::pi_adapter
