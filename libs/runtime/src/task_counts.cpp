#include "zuvo/runtime/task_counts.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace zuvo::runtime {
namespace {

std::atomic<std::uint64_t> g_running{0};
// Waiters announce themselves before they look at the count, and an end looks for waiters after
// it changed the count; both sequentially consistent, so either the end sees the waiter and
// wakes it under the lock, or the waiter's look comes after the end and sees it.
std::atomic<std::uint64_t> g_waiters{0};
std::mutex g_mutex;
std::condition_variable g_ended;

}  // namespace

std::uint64_t running_tasks() { return g_running.load(); }

bool wait_until_running_at_most(std::uint64_t running, std::chrono::milliseconds limit) {
  g_waiters.fetch_add(1);
  bool reached = false;
  {
    std::unique_lock lock(g_mutex);
    reached = g_ended.wait_for(lock, limit, [&] { return g_running.load() <= running; });
  }
  g_waiters.fetch_sub(1);
  return reached;
}

namespace detail {

void count_task_start() { g_running.fetch_add(1); }

void count_task_end() {
  g_running.fetch_sub(1);
  if (g_waiters.load() == 0) return;
  // Taking the lock orders this wake after a waiter's look under it: it cannot fall between
  // the look and the sleep.
  std::lock_guard lock(g_mutex);
  g_ended.notify_all();
}

}  // namespace detail
}  // namespace zuvo::runtime
