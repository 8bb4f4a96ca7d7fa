// The Pi lifecycle kept by PiRuntime: every operation in every state.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/pi_fixtures.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/pi_adapter/pi_adapter.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::desktop_host::pi {
namespace {

using boost::asio::awaitable;
using testing::FakePi;
using testing::run_on_runtime;
using testing::TempFolder;
using L = LifecycleCoordinator;

// What an operation answered, as one comparable text.
std::string outcome(const HostError& error) {
  // Labels a HostError by its exact message text, so a changed wording of either message shows up
  // in the table as "other error: …" rather than as a match.
  if (error.message == "Pi 尚未启动，无法执行此操作。") return "not started";
  if (error.message == "已有 Pi 进程正在启动或运行，请先停止当前进程。") return "busy";
  return "other error: " + error.message;
}

// Only results that carry a std::uint64_t print their value, as "generation 1"; any other success
// prints "ok", and a failure goes through the HostError overload.
template <class T>
std::string outcome(const core::Result<T, HostError>& result) {
  if (!result.ok()) return outcome(result.error());
  if constexpr (std::is_same_v<T, std::uint64_t>) return "generation " + std::to_string(*result);
  return "ok";
}

// A real client to record: the lifecycle never uses it, but a Running runtime
// holds one.
class ClientSource {
 public:
  // Starts a real adapter against a fake Pi with an empty scenario, in a fresh temporary folder
  // and with no session saved; if the start fails, a test failure is recorded and adapter_ stays
  // empty.
  ClientSource() : fake_(nlohmann::json::object()), workspace_() {
    pi_adapter::PiLaunchConfig config;
    config.executable = fake_.executable();
    config.workspace = workspace_.path();
    config.startup.session = pi_adapter::PiSessionMode{pi_adapter::PiSessionMode::NoSession{}};
    // run_on_runtime drives the lambda coroutine to completion and hands back its Result, so the
    // constructor stays synchronous.
    auto started = run_on_runtime(
        [](pi_adapter::PiLaunchConfig c)
            -> awaitable<core::Result<pi_adapter::PiAdapter, pi_adapter::AdapterError>> {
          co_return pi_adapter::PiAdapter::start(std::move(c));
        }(std::move(config)));
    EXPECT_TRUE(started.ok());
    if (started.ok()) adapter_.emplace(std::move(started).value());
  }

  // Every call hands out a client of the same adapter, so all rows of a test share one Pi process.
  pi_adapter::PiClient client() const { return adapter_->client(); }

 private:
  // Declaration order matters: fake_ and workspace_ exist before the constructor body reads them,
  // and adapter_ is destroyed before either of them.
  FakePi fake_;
  TempFolder workspace_;
  std::optional<pi_adapter::PiAdapter> adapter_;
};

// state_names is indexed by these values, so the two must keep the same order.
enum class Start { Idle, Starting, Running, Stopping };

// A runtime in `start`, through the operations that lead there (generation 1).
awaitable<std::shared_ptr<PiRuntime>> runtime_in(Start start, pi_adapter::PiClient client) {
  // Each state is reached by running the operations that lead to it and stopping early, so
  // Stopping passes through claim, install and begin_stop; on a fresh runtime the claim yields
  // generation 1, which the install then matches.
  auto runtime = std::make_shared<PiRuntime>();
  if (start == Start::Idle) co_return runtime;
  (void)co_await runtime->claim();
  if (start == Start::Starting) co_return runtime;
  // Only the first half of the pair is passed on; the other is dropped.
  auto [stop, ignored] = runtime::OneShot<StopRequest>::create();
  (void)co_await runtime->install(1, std::move(client), std::move(stop));
  if (start == Start::Running) co_return runtime;
  (void)co_await runtime->begin_stop();
  co_return runtime;
}

using Operation =
    std::function<awaitable<std::string>(std::shared_ptr<PiRuntime>, pi_adapter::PiClient)>;

// Links the label used in the table rows to the operation it runs.
struct Named {
  const char* name;
  Operation run;
};

awaitable<std::string> claim(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient) {
  co_return outcome(co_await r->claim());
}
// release_start answers nothing, so the wrapper reports "done" and the table judges it by the
// state left behind.
awaitable<std::string> release_1(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient) {
  co_await r->release_start(1);
  co_return "done";
}
awaitable<std::string> release_2(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient) {
  co_await r->release_start(2);
  co_return "done";
}
// Installs for the generation that runtime_in claims.
awaitable<std::string> install_1(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient c) {
  auto [stop, ignored] = runtime::OneShot<StopRequest>::create();
  co_return outcome(co_await r->install(1, std::move(c), std::move(stop)));
}
// Installs for a generation that was never claimed.
awaitable<std::string> install_2(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient c) {
  auto [stop, ignored] = runtime::OneShot<StopRequest>::create();
  co_return outcome(co_await r->install(2, std::move(c), std::move(stop)));
}
awaitable<std::string> client(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient) {
  co_return outcome(co_await r->client());
}
// On success reports which generation the stop step took over, as "took generation 1".
awaitable<std::string> begin_stop(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient) {
  auto taken = co_await r->begin_stop();
  if (!taken.ok()) co_return outcome(taken.error());
  co_return "took generation " + std::to_string(taken.value().generation);
}
// finish answers nothing, so client() is asked afterwards to show whether the process is still
// reachable.
awaitable<std::string> finish_1(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient) {
  co_await r->finish(1);
  // The process went with the lifecycle: nobody can reach it any more.
  co_return outcome(co_await r->client());
}
// Generation 0 is never handed out, so this always stands for a stale step.
awaitable<std::string> finish_0(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient) {
  co_await r->finish(0);
  co_return "done";
}
awaitable<std::string> connected(std::shared_ptr<PiRuntime> r, pi_adapter::PiClient) {
  co_return (co_await r->is_connected()) ? "connected" : "not connected";
}

// Drives every pair of start state and operation from a fresh runtime and checks both the answer
// and the lifecycle left behind.
TEST(PiLifecycle, EveryOperationInEveryState) {
  ClientSource source;
  // One expectation: the state before, the operation's label, its expected answer and the expected
  // lifecycle afterwards.
  struct Row {
    Start start;
    const char* operation;
    std::string result;
    L after;
  };
  const std::vector<Named> operations = {
      {"claim", claim},
      {"release_start(1)", release_1},
      {"release_start(2)", release_2},
      {"install(1)", install_1},
      {"install(2)", install_2},
      {"client", client},
      {"stop step", begin_stop},
      {"finish(1)", finish_1},
      {"finish(old 0)", finish_0},
      {"is_connected", connected},
  };
  // Points worth noting: finish(1) returns any state to Idle, a stale generation or a stop step
  // outside Running changes nothing, install from Idle answers "busy", and Stopping still counts
  // as connected.
  const Row rows[] = {
      {Start::Idle, "claim", "generation 1", L::starting(1)},
      {Start::Idle, "release_start(1)", "done", L::idle()},
      {Start::Idle, "release_start(2)", "done", L::idle()},
      {Start::Idle, "install(1)", "busy", L::idle()},
      {Start::Idle, "install(2)", "busy", L::idle()},
      {Start::Idle, "client", "not started", L::idle()},
      {Start::Idle, "stop step", "not started", L::idle()},
      {Start::Idle, "finish(1)", "not started", L::idle()},
      {Start::Idle, "finish(old 0)", "done", L::idle()},
      {Start::Idle, "is_connected", "not connected", L::idle()},

      {Start::Starting, "claim", "busy", L::starting(1)},
      {Start::Starting, "release_start(1)", "done", L::idle()},
      {Start::Starting, "release_start(2)", "done", L::starting(1)},
      {Start::Starting, "install(1)", "ok", L::running(1)},
      {Start::Starting, "install(2)", "busy", L::starting(1)},
      {Start::Starting, "client", "busy", L::starting(1)},
      {Start::Starting, "stop step", "busy", L::starting(1)},
      {Start::Starting, "finish(1)", "not started", L::idle()},
      {Start::Starting, "finish(old 0)", "done", L::starting(1)},
      {Start::Starting, "is_connected", "not connected", L::starting(1)},

      {Start::Running, "claim", "busy", L::running(1)},
      {Start::Running, "release_start(1)", "done", L::running(1)},
      {Start::Running, "release_start(2)", "done", L::running(1)},
      {Start::Running, "install(1)", "busy", L::running(1)},
      {Start::Running, "install(2)", "busy", L::running(1)},
      {Start::Running, "client", "ok", L::running(1)},
      {Start::Running, "stop step", "took generation 1", L::stopping(1)},
      {Start::Running, "finish(1)", "not started", L::idle()},
      {Start::Running, "finish(old 0)", "done", L::running(1)},
      {Start::Running, "is_connected", "connected", L::running(1)},

      {Start::Stopping, "claim", "busy", L::stopping(1)},
      {Start::Stopping, "release_start(1)", "done", L::stopping(1)},
      {Start::Stopping, "release_start(2)", "done", L::stopping(1)},
      {Start::Stopping, "install(1)", "busy", L::stopping(1)},
      {Start::Stopping, "install(2)", "busy", L::stopping(1)},
      {Start::Stopping, "client", "busy", L::stopping(1)},
      {Start::Stopping, "stop step", "busy", L::stopping(1)},
      {Start::Stopping, "finish(1)", "not started", L::idle()},
      {Start::Stopping, "finish(old 0)", "done", L::stopping(1)},
      {Start::Stopping, "is_connected", "connected", L::stopping(1)},
  };
  // Indexed by the Start value, so it must follow the enum's order.
  const char* const state_names[] = {"Idle", "Starting(1)", "Running(1)", "Stopping(1)"};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(state_names[static_cast<int>(row.start)]) + " " + row.operation);
    Operation op;
    // A label that matches no operation leaves op empty, and ASSERT_TRUE then ends the test for
    // that row.
    for (const auto& named : operations) {
      if (std::string_view(named.name) == row.operation) op = named.run;
    }
    ASSERT_TRUE(op);
    // A fresh runtime per row keeps the rows independent; only the client is shared.
    auto runtime = run_on_runtime(runtime_in(row.start, source.client()));
    EXPECT_EQ(run_on_runtime(op(runtime, source.client())), row.result);
    EXPECT_EQ(run_on_runtime(runtime->lifecycle()), row.after);
  }
}

// Runs the whole sequence inside one coroutine so that each step sees the state left by the one
// before.
TEST(PiLifecycle, GenerationsTellALateStepOfAnOldProcessApart) {
  ClientSource source;
  auto runtime = std::make_shared<PiRuntime>();
  run_on_runtime([](std::shared_ptr<PiRuntime> r, pi_adapter::PiClient c) -> awaitable<void> {
    // A start that fails after its claim: the next start gets generation 2.
    EXPECT_EQ(outcome(co_await r->claim()), "generation 1");
    // Releasing the claimed start returns to Idle, but the generation counter does not go back, so
    // the next claim gets 2.
    co_await r->release_start(1);
    EXPECT_EQ(outcome(co_await r->claim()), "generation 2");
    auto [stop, ignored] = runtime::OneShot<StopRequest>::create();
    EXPECT_EQ(outcome(co_await r->install(2, c, std::move(stop))), "ok");
    // The old process's pump finishing late, or its start releasing late,
    // leaves the new process alone.
    co_await r->finish(1);
    co_await r->release_start(1);
    EXPECT_EQ(co_await r->lifecycle(), L::running(2));
    EXPECT_EQ(outcome(co_await r->client()), "ok");
    // Finishing the current generation ends it; the next claim gets 3, showing that numbers are
    // never reused.
    co_await r->finish(2);
    EXPECT_EQ(outcome(co_await r->claim()), "generation 3");
  }(runtime, source.client()));
}

// Checks that two concurrent claims cannot both start a process.
TEST(PiLifecycle, TwoClaimsAtOnceGiveOneStarting) {
  auto runtime = std::make_shared<PiRuntime>();
  // Two tasks claim at once; whichever gets the lock first starts.
  auto results =
      run_on_runtime([](std::shared_ptr<PiRuntime> r) -> awaitable<std::vector<std::string>> {
        // Both tasks are spawned before either is joined, so their claims race inside the runtime.
        auto a = runtime::spawn([](std::shared_ptr<PiRuntime> r) -> awaitable<std::string> {
          co_return outcome(co_await r->claim());
        }(r));
        auto b = runtime::spawn([](std::shared_ptr<PiRuntime> r) -> awaitable<std::string> {
          co_return outcome(co_await r->claim());
        }(r));
        std::vector<std::string> out;
        out.push_back((co_await a.join()).value());
        out.push_back((co_await b.join()).value());
        co_return out;
      }(runtime));
  // Which task wins is not fixed, so the answers are sorted before comparing them.
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"busy", "generation 1"}));
  // The loser's "busy" left the winner's claim in place: Starting with generation 1, not a second
  // claim.
  EXPECT_EQ(run_on_runtime(runtime->lifecycle()), L::starting(1));
}

}  // namespace
}  // namespace zuvo::desktop_host::pi
