#include "zuvo/testing/end_check.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "zuvo/runtime/task_counts.hpp"
#include "zuvo/testing/processes.hpp"

namespace zuvo::testing {
namespace {

// Long enough for a runtime under ThreadSanitizer on a busy machine to finish what was already
// ending as the test returned (a task that has just answered its test, a child being reaped);
// a test that passes the check never waits for it.
constexpr std::chrono::milliseconds kGrace{5000};

std::vector<ProcessEntry> new_children(const EndCheckStart& start) {
  std::vector<ProcessEntry> out;
  for (auto& child : started_processes()) {
    if (!start.children.contains(child.pid)) out.push_back(std::move(child));
  }
  return out;
}

class EndCheck final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { start_ = end_check_start(); }

  // Runs before the result printer's OnTestEnd (listeners end in reverse order), while the test
  // is still the current one, so a failure added here is the test's own.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    for (const auto& line : left_running(start_, kGrace)) {
      ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " " << line;
    }
  }

 private:
  EndCheckStart start_;
};

}  // namespace

EndCheckStart end_check_start() {
  EndCheckStart start;
  start.running_tasks = runtime::running_tasks();
  for (const auto& child : started_processes()) start.children.insert(child.pid);
  return start;
}

std::vector<std::string> left_running(const EndCheckStart& start, std::chrono::milliseconds grace) {
  const auto give_up = std::chrono::steady_clock::now() + grace;
  std::vector<std::string> lines;
  if (!runtime::wait_until_running_at_most(start.running_tasks, grace)) {
    const auto running = runtime::running_tasks() - start.running_tasks;
    lines.push_back("left " + std::to_string(running) + " task(s) running on the runtime");
  }
  // A child announces its end to its reaper alone, so this looks again after short pauses.
  auto children = new_children(start);
  while (!children.empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    children = new_children(start);
  }
  for (const auto& child : children) {
    lines.push_back("left child " + std::to_string(child.pid) + " (" + child.command +
                    (child.state == 'Z' ? ", ended but not reaped" : "") + "); killed");
    kill_with_group(child.pid);
  }
  return lines;
}

void install_end_check() { ::testing::UnitTest::GetInstance()->listeners().Append(new EndCheck()); }

}  // namespace zuvo::testing
