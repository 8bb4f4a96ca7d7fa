#include "zuvo/desktop_host/app/program_end.hpp"

#include <chrono>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "zuvo/desktop_host/pi/commands.hpp"
#include "zuvo/runtime/child.hpp"
#include "zuvo/runtime/runtime.hpp"
#include "zuvo/runtime/select.hpp"
#include "zuvo/runtime/timer.hpp"

namespace zuvo::desktop_host {
namespace {

using namespace std::chrono_literals;

// Pi's stop takes the shutdown grace (2 s) and the bounded drains after it; a
// stop that takes longer is cut short by the sweep that follows.
constexpr auto kPiStopLimit = 4s;
// The keeper's grace of 2 s for what is left, and a margin.
constexpr auto kKeeperEndLimit = 4s;

// Sets the promise however the task ends, so the main thread never waits for
// ever.
struct Finished {
  std::shared_ptr<std::promise<void>> promise;
  ~Finished() { promise->set_value(); }
};

boost::asio::awaitable<void> stop_pi_and_kill_the_rest(std::shared_ptr<pi::PiRuntime> pi,
                                                       std::shared_ptr<std::promise<void>> done) {
  Finished finished{std::move(done)};
  std::optional<pi::ExitStop> stop = co_await pi::stop_for_exit(std::move(pi));
  std::vector<pid_t> spared;
  if (stop) spared.push_back(stop->pid);
  // Meanwhile Pi has its grace to end by itself; nothing else is waited for. The work is a named
  // object: g++ 12 destroys a lambda that owns memory twice when it is created inside a co_await.
  auto sweep = [spared = std::move(spared)] { (void)runtime::kill_all_children(spared); };
  co_await runtime::run_blocking(std::move(sweep));
  if (stop && stop->done) {
    const auto deadline = runtime::deadline_after(kPiStopLimit).value_or(runtime::TimePoint::max());
    (void)co_await runtime::select(runtime::branch(stop->done->source()),
                                   runtime::branch(runtime::deadline_source(deadline)));
  }
}

}  // namespace

void end_children(const std::shared_ptr<pi::PiRuntime>& pi) {
  auto done = std::make_shared<std::promise<void>>();
  auto ended = done->get_future();
  runtime::spawn_detached(stop_pi_and_kill_the_rest(pi, std::move(done)));
  // The task's own limit ends it; this one only guards against a runtime that
  // no longer runs tasks. Either way the sweep below ends every child left.
  (void)ended.wait_for(kPiStopLimit + 2s);
  (void)runtime::kill_all_children();
  // What the children started themselves in groups and sessions of their own, and what Pi's
  // tools left: the keeper ends it with SIGTERM and its grace, so nothing is left once the
  // program has ended.
  (void)runtime::end_child_keeper(kKeeperEndLimit);
}

}  // namespace zuvo::desktop_host
