/*
 * Wraps an adopted pipe descriptor in an Asio stream descriptor on the runtime's executor, and
 * gives PipeReader and PipeWriter coroutine reads and writes on it. Both hold the end through a
 * shared pointer, and each read or write coroutine takes its own copy, so the end stays alive
 * while an operation is suspended. Errors come back as system-category error codes.
 */
#include "zuvo/runtime/pipe.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "zuvo/runtime/runtime.hpp"

namespace zuvo::runtime {

namespace detail {
struct PipeEnd {
  explicit PipeEnd(Executor ex) : descriptor(std::move(ex)) {}
  boost::asio::posix::stream_descriptor descriptor;
};
}  // namespace detail

namespace {

// The descriptor leaves fd only after assign succeeds, so on failure it stays with fd.
core::Result<std::shared_ptr<detail::PipeEnd>, std::error_code> adopt_end(UniqueFd fd) {
  auto end = std::make_shared<detail::PipeEnd>(executor());
  boost::system::error_code ec;
  end->descriptor.assign(fd.get(), ec);
  if (ec) return core::err(std::error_code(ec.value(), std::system_category()));
  fd.release();
  return end;
}

std::error_code to_std(const boost::system::error_code& ec) {
  return std::error_code(ec.value(), std::system_category());
}

boost::asio::awaitable<core::Result<std::string, std::error_code>> read_end(
    std::shared_ptr<detail::PipeEnd> end, std::size_t max_bytes) {
  // A zero limit still reads one byte, since an empty buffer would complete at once with nothing
  // read; the chunk is then trimmed to n.
  std::string chunk(max_bytes == 0 ? 1 : max_bytes, '\0');
  auto [ec, n] = co_await end->descriptor.async_read_some(
      boost::asio::buffer(chunk), boost::asio::as_tuple(boost::asio::use_awaitable));
  // End of file is an empty string, not an error; any other successful read holds at least one
  // byte.
  if (ec == boost::asio::error::eof) co_return std::string();
  if (ec) co_return core::err(to_std(ec));
  chunk.resize(n);
  co_return chunk;
}

boost::asio::awaitable<core::Result<void, std::error_code>> write_end(
    std::shared_ptr<detail::PipeEnd> end, std::string bytes) {
  // async_write goes on until every byte is written or an error stops it; bytes lives in the
  // coroutine frame, so the buffer outlasts each suspension.
  auto [ec, n] =
      co_await boost::asio::async_write(end->descriptor, boost::asio::buffer(bytes),
                                        boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)n;
  if (ec) co_return core::err(to_std(ec));
  co_return core::Result<void, std::error_code>{};
}

void close_end(detail::PipeEnd& end) {
  // Close errors are dropped: the end is being given up either way.
  boost::system::error_code ignored;
  end.descriptor.close(ignored);
}

}  // namespace

core::Result<PipeReader, std::error_code> PipeReader::adopt(UniqueFd fd) {
  auto end = adopt_end(std::move(fd));
  if (!end) return core::err(end.error());
  return PipeReader(std::move(*end));
}

PipeReader::PipeReader(std::shared_ptr<detail::PipeEnd> end) : end_(std::move(end)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

boost::asio::awaitable<core::Result<std::string, std::error_code>> PipeReader::read_chunk(
    std::size_t max_bytes) const {
  return read_end(end_, max_bytes);
}

void PipeReader::close() {
  // A moved-from reader has no end, so closing it does nothing.
  if (end_) close_end(*end_);
}

core::Result<PipeWriter, std::error_code> PipeWriter::adopt(UniqueFd fd) {
  auto end = adopt_end(std::move(fd));
  if (!end) return core::err(end.error());
  return PipeWriter(std::move(*end));
}

PipeWriter::PipeWriter(std::shared_ptr<detail::PipeEnd> end) : end_(std::move(end)) {}
PipeWriter::PipeWriter(PipeWriter&&) noexcept = default;
PipeWriter& PipeWriter::operator=(PipeWriter&&) noexcept = default;
PipeWriter::~PipeWriter() = default;

boost::asio::awaitable<core::Result<void, std::error_code>> PipeWriter::write_all(
    std::string bytes) const {
  return write_end(end_, std::move(bytes));
}

void PipeWriter::close() {
  if (end_) close_end(*end_);
}

// False both after close() and for a moved-from writer.
bool PipeWriter::is_open() const { return end_ && end_->descriptor.is_open(); }

}  // namespace zuvo::runtime
