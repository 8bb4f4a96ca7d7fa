#include "zuvo/runtime/task_counts.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zuvo::runtime {
namespace {

std::atomic<std::uint64_t> g_started{0};
std::atomic<std::uint64_t> g_running{0};
// Only for waiters: an end takes the lock just to notify, so a waiter cannot miss it.
std::mutex g_mutex;
std::condition_variable g_ended;

}  // namespace

TaskCounts task_counts() {
  return TaskCounts{g_started.load(std::memory_order_acquire),
                    g_running.load(std::memory_order_acquire)};
}

bool wait_until_running_at_most(std::uint64_t running, std::chrono::milliseconds limit) {
  std::unique_lock lock(g_mutex);
  return g_ended.wait_for(lock, limit,
                          [&] { return g_running.load(std::memory_order_acquire) <= running; });
}

namespace detail {

void count_task_start() {
  g_started.fetch_add(1, std::memory_order_relaxed);
  g_running.fetch_add(1, std::memory_order_release);
}

void count_task_end() {
  g_running.fetch_sub(1, std::memory_order_release);
  std::lock_guard lock(g_mutex);
  g_ended.notify_all();
}

}  // namespace detail
}  // namespace zuvo::runtime
