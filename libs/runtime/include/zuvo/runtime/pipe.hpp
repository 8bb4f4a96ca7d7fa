#pragma once
// The host's ends of a child's standard streams, read and written asynchronously on the runtime.

#include <cstddef>
#include <memory>
#include <string>
#include <system_error>

#include <boost/asio/awaitable.hpp>

#include "zuvo/core/result.hpp"
#include "zuvo/runtime/unique_fd.hpp"

namespace zuvo::runtime {

namespace detail {
struct PipeEnd;  // the descriptor registered with the runtime's reactor
}

// Reading end (a child's standard output or error).
// Thread: one task at a time.
class PipeReader {
 public:
  // Takes ownership of `fd` (made non-blocking here).
  static core::Result<PipeReader, std::error_code> adopt(UniqueFd fd);

  PipeReader(PipeReader&&) noexcept;
  PipeReader& operator=(PipeReader&&) noexcept;
  ~PipeReader();

  // Up to `max_bytes` bytes as soon as any are available; an empty text means end of stream.
  // Cancelling the awaiting task ends the read with operation_aborted.
  boost::asio::awaitable<core::Result<std::string, std::error_code>> read_chunk(
      std::size_t max_bytes) const;

  void close();

 private:
  explicit PipeReader(std::shared_ptr<detail::PipeEnd> end);
  std::shared_ptr<detail::PipeEnd> end_;
};

// Writing end (a child's standard input).
// Thread: one task at a time.
class PipeWriter {
 public:
  static core::Result<PipeWriter, std::error_code> adopt(UniqueFd fd);

  PipeWriter(PipeWriter&&) noexcept;
  PipeWriter& operator=(PipeWriter&&) noexcept;
  ~PipeWriter();

  // Writes all of `bytes`, waiting while the pipe is full. A reader that is gone gives EPIPE
  // (the broken-pipe signal is ignored process-wide).
  boost::asio::awaitable<core::Result<void, std::error_code>> write_all(std::string bytes) const;

  // Closes the host's end, so the child sees the end of its input.
  void close();
  bool is_open() const;

 private:
  explicit PipeWriter(std::shared_ptr<detail::PipeEnd> end);
  std::shared_ptr<detail::PipeEnd> end_;
};

}  // namespace zuvo::runtime
