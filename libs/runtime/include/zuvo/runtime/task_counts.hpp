#pragma once
// How many tasks the runtime has started and how many have not ended yet, for checks that no
// work is left running (a test's end, a program's exit). Counting costs two atomic additions per
// task and never starts the runtime.

#include <chrono>
#include <cstdint>

namespace zuvo::runtime {

struct TaskCounts {
  std::uint64_t started = 0;  // every task since the process began
  std::uint64_t running = 0;  // started and not yet ended
};

TaskCounts task_counts();

// Waits until at most `running` tasks are running, for at most `limit`; false if more still are.
bool wait_until_running_at_most(std::uint64_t running, std::chrono::milliseconds limit);

namespace detail {
// Called by spawn_on and spawn_detached; a task ends once its work has returned or thrown and
// its frame's locals are gone, before whoever joins it is woken.
void count_task_start();
void count_task_end();
}  // namespace detail

}  // namespace zuvo::runtime
