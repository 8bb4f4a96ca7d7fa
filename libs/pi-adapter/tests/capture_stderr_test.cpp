/*
 * Checks that the standard-error capture keeps redacted text until its stream ends, and that a
 * read error simply ends the capture. Each test gives a PipeReader to `capture`, which runs
 * capture_stderr to completion on the runtime and then reads a snapshot of the buffer under its
 * lock.
 */
#include "zuvo/pi_adapter/capture_stderr.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.hpp"

namespace zuvo::pi_adapter {
namespace {
using testing::run_on_runtime;
using testing::TempDir;

StderrSnapshot capture(runtime::PipeReader reader, std::size_t limit) {
  SharedStderrBuffer buffer{limit};
  run_on_runtime(capture_stderr(std::move(reader), buffer));
  // The snapshot is taken only after capture_stderr has returned, so it reflects everything the
  // capture stored. The later checks depend on the copy passed in here seeing the same buffer.
  return run_on_runtime([](SharedStderrBuffer b) -> boost::asio::awaitable<StderrSnapshot> {
    auto guard = co_await b.lock();
    co_return guard->snapshot();
  }(buffer));
}

TEST(CaptureStderr, KeepsRedactedTextUntilTheStreamEnds) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  runtime::UniqueFd read_end(fds[0]);
  runtime::UniqueFd write_end(fds[1]);
  // More than one read's worth, with a secret in the middle and no final line end.
  const std::string text = std::string(5000, 'a') + "\nx-api-key: 1\nlast";
  ASSERT_EQ(::write(write_end.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Closing the only write end lets the capture reach end of stream once it has read the data.
  // Without this it would wait for more input indefinitely.
  write_end.reset();

  auto reader = runtime::PipeReader::adopt(std::move(read_end));
  ASSERT_TRUE(reader.ok());
  const StderrSnapshot snap = capture(std::move(reader).value(), 65536);
  // The whole secret line becomes [REDACTED], and the unterminated "last" is still kept.
  EXPECT_EQ(snap.text, std::string(5000, 'a') + "\n[REDACTED]\nlast");
  EXPECT_FALSE(snap.truncated);
}

TEST(CaptureStderr, ReadErrorEndsCaptureQuietly) {
  TempDir tmp;
  // Reading a directory fails at once.
  runtime::UniqueFd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir.valid());
  auto reader = runtime::PipeReader::adopt(std::move(dir));
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(capture(std::move(reader).value(), 100), (StderrSnapshot{"", false}));
}

}  // namespace
}  // namespace zuvo::pi_adapter
