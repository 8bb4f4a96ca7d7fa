#pragma once
// How many tasks the runtime has started and not yet ended, for checks that no work is left
// running (a test's end, a program's exit). A task costs two atomic additions and a load; only
// while someone waits does an end also take a lock to wake them. Counting never starts the
// runtime.

#include <chrono>
#include <cstdint>

namespace zuvo::runtime {

// Tasks started and not yet ended.
std::uint64_t running_tasks();

// Waits until at most `running` tasks are running, for at most `limit`; false if more still are.
bool wait_until_running_at_most(std::uint64_t running, std::chrono::milliseconds limit);

namespace detail {
// Called by spawn_on and spawn_detached; a task ends once its work has returned or thrown and
// its frame's locals are gone, before whoever joins it is woken.
void count_task_start();
void count_task_end();
}  // namespace detail

}  // namespace zuvo::runtime
