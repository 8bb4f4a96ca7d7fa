// The runtime's threads in a process that reports 64 processor cores: few, bounded whatever the
// core count, and started only when first needed. A test program of its own, so that nothing has
// started the runtime before the test counts the process's threads.

#include <sys/sysinfo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/post.hpp>

#include "zuvo/runtime/runtime.hpp"
#include "zuvo/testing/run_on_runtime.hpp"

// libstdc++ answers std::thread::hardware_concurrency with glibc's get_nprocs; a definition in
// the executable takes the place of glibc's, as if the machine had 64 cores.
int get_nprocs() noexcept { return 64; }

namespace zuvo::runtime {
namespace {

using namespace std::chrono_literals;
using zuvo::testing::run_on_runtime;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

TEST(RuntimeThreads, FewBoundedAndStartedWhenFirstNeeded) {
  ASSERT_EQ(std::thread::hardware_concurrency(), 64u)
      << "the simulated core count is not in effect";
  const std::size_t before = thread_count();

  (void)executor();
  const std::size_t with_workers = thread_count();
  EXPECT_EQ(with_workers - before, 2u) << "I/O workers, and no thread yet for blocking calls";

  // One blocking call at a time needs one thread.
  EXPECT_EQ(run_on_runtime(run_blocking([] { return 7; })), 7);
  EXPECT_EQ(thread_count(), with_workers + 1);

  // A burst of calls that all hold their thread: four run at once, the others wait their turn.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int done = 0;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  constexpr int kCalls = 32;
  for (int i = 0; i < kCalls; ++i) {
    boost::asio::post(blocking_executor(), [gate] {
      std::unique_lock lock(gate->mutex);
      ++gate->running;
      gate->changed.notify_all();
      gate->changed.wait(lock, [&] { return gate->open; });
      ++gate->done;
      gate->changed.notify_all();
    });
  }
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(lock, 30s, [&] { return gate->running >= 4; }));
    EXPECT_EQ(gate->running, 4);
  }
  // Threads are started while a call is handed over, so every one this burst needs exists now.
  EXPECT_EQ(thread_count(), with_workers + 4);

  {
    std::unique_lock lock(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
    ASSERT_TRUE(gate->changed.wait_for(lock, 30s, [&] { return gate->done == kCalls; }));
  }
  EXPECT_EQ(thread_count(), with_workers + 4);
}

}  // namespace
}  // namespace zuvo::runtime
