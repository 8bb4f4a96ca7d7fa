#pragma once
// The check that runs at the end of every test (the common test main installs it): the test must
// leave no child of the test program and no task on the runtime that it started. Work left
// running would go on acting during later tests, on their files, their fakes' logs and the
// process environment, in ways no assertion of theirs names; so the test that left it fails, and
// its children are killed.

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zuvo::testing {

// What was there when a test began.
struct EndCheckStart {
  std::uint64_t running_tasks = 0;
  std::set<pid_t> children;
};

EndCheckStart end_check_start();

// What the test begun at `start` left behind, one line each: children still there (which this
// kills, with their process groups) and tasks still running on the runtime. Work that is ending
// as the test returns gets up to `grace` to finish.
std::vector<std::string> left_running(const EndCheckStart& start, std::chrono::milliseconds grace);

// Adds the check to every test of this program.
void install_end_check();

}  // namespace zuvo::testing
