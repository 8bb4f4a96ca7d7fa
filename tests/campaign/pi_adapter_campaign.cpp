// A randomized misbehaviour campaign for the Pi process adapter.
//
// Each seed makes one script for the fake pi (exits at a random point, a partial last line,
// stalls, floods, invalid UTF-8, a closed stdin or stdout, a grandchild holding the pipes,
// replies duplicated, missing or late) and drives the adapter with prompts, aborts, state
// requests, a paused reader and a shutdown or a drop at random moments. Every run must hold:
//   - every call gets exactly one answer, and the run ends within a bound; an answer from Pi
//     reaches the caller whose command Pi read, and no other;
//   - items carry the process epoch and sequence numbers 1, 2, 3, ... without gap or repeat;
//   - ProcessExited comes exactly once and last (none when the adapter is dropped);
// and once every run has ended, no child process of ours (running or zombie) and no
// descriptor is left.
//
//   pi-adapter-campaign [--seeds N] [--first S] [--jobs J]
// A failing run prints its seed and the command that replays it alone (`--first S --seeds 1`).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign_runner.hpp"
#include "pi_scripts.hpp"
#include "zuvo/pi_adapter/pi_adapter.hpp"
#include "zuvo/runtime/task.hpp"
#include "zuvo/runtime/timer.hpp"

namespace {

using nlohmann::json;
using zuvo::pi_adapter::AdapterError;
using zuvo::pi_adapter::ExitReason;
using zuvo::pi_adapter::PiAdapter;
using zuvo::pi_adapter::PiClient;
using zuvo::pi_adapter::PiLaunchConfig;
using zuvo::pi_adapter::PiOutput;
using zuvo::pi_adapter::RequestError;
namespace pi_protocol = zuvo::pi_protocol;
namespace runtime = zuvo::runtime;
using zuvo::campaign::Dice;
using zuvo::campaign::kill_grandchildren;
using zuvo::campaign::make_scenario;
using zuvo::campaign::Scratch;
using zuvo::campaign::write_launcher;

constexpr auto kRunBound = std::chrono::seconds(20);

// ---------------------------------------------------------------------------------------------
// Plans

struct Call {
  int delay_ms;
  int kind;  // 0 prompt, 1 abort, 2 get_state
};

struct Plan {
  json scenario;
  std::vector<Call> calls;
  int reader_pause_ms;  // the owner takes no item at first
  int stop_after_ms;    // then asks for a shutdown ...
  bool drop_instead;    // ... or drops the adapter
};

Plan make_plan(std::uint64_t seed) {
  Dice dice(seed);
  Plan plan;
  plan.scenario = make_scenario(dice);
  for (int i = dice.between(0, 5); i > 0; --i)
    plan.calls.push_back({dice.between(0, 40), dice.between(0, 2)});
  plan.reader_pause_ms = dice.chance(30) ? dice.between(1, 60) : 0;
  plan.stop_after_ms = dice.between(0, 120);
  plan.drop_instead = dice.chance(10);
  return plan;
}

// ---------------------------------------------------------------------------------------------
// One run

struct Outcome {
  std::string failure;  // empty when every property held
};

// The answers Pi gave, gathered from the calls' tasks.
struct Answers {
  std::mutex mutex;
  std::vector<zuvo::campaign::Answered> list;
};

pi_protocol::Command command_for(int kind) {
  pi_protocol::Command command;
  if (kind == 0)
    command.body =
        pi_protocol::Command::Prompt{.message = "hello", .images = {}, .streaming_behavior = {}};
  if (kind == 1) command.body = pi_protocol::Command::Abort{};
  if (kind == 2) command.body = pi_protocol::Command::GetState{};
  return command;
}

// How a call was answered.
enum class Answer { Response, Closed, Exited, Protocol, WriteFailed, Dropped, Other };

boost::asio::awaitable<Answer> make_call(PiClient client, Call call,
                                         std::shared_ptr<Answers> answers) {
  co_await runtime::sleep_for(std::chrono::milliseconds(call.delay_ms));
  auto answer = co_await client.send(command_for(call.kind));
  if (answer) {
    static const char* const types[] = {"prompt", "abort", "get_state"};
    std::lock_guard lock(answers->mutex);
    answers->list.push_back({types[call.kind], answer.value().id.value_or("")});
    co_return Answer::Response;
  }
  if (answer.error().is<AdapterError::Closed>()) co_return Answer::Closed;
  const auto* request = answer.error().get_if<AdapterError::Request>();
  if (request == nullptr) co_return Answer::Other;
  if (request->error.is<RequestError::Exited>()) co_return Answer::Exited;
  if (request->error.is<RequestError::Protocol>()) co_return Answer::Protocol;
  if (request->error.is<RequestError::WriteFailed>()) co_return Answer::WriteFailed;
  if (request->error.is<RequestError::Dropped>()) co_return Answer::Dropped;
  co_return Answer::Other;
}

// A call that Pi did not answer fails the way the process ended: after an exit or a stop as
// exited, after a protocol failure as such; only a dropped adapter leaves it "dropped".
bool answer_fits(Answer answer, const ExitReason* reason) {
  switch (answer) {
    case Answer::Response:
    case Answer::Closed:
    case Answer::WriteFailed:
      return true;
    case Answer::Exited:
      return reason != nullptr && !reason->is<ExitReason::ProtocolFailed>();
    case Answer::Protocol:
      return reason != nullptr && reason->is<ExitReason::ProtocolFailed>();
    case Answer::Dropped:
      return reason == nullptr;
    case Answer::Other:
      return false;
  }
  return false;
}

boost::asio::awaitable<Outcome> run_plan(Plan plan, std::filesystem::path launcher,
                                         std::filesystem::path workspace,
                                         std::shared_ptr<Answers> answers) {
  PiLaunchConfig config;
  config.executable = launcher;
  config.workspace = workspace;
  auto started = PiAdapter::start(config);
  if (!started) co_return Outcome{"the adapter did not start: " + describe(started.error())};
  auto adapter = std::make_shared<PiAdapter>(std::move(*started));
  const std::string epoch = adapter->epoch();

  std::vector<runtime::Task<Answer>> calls;
  for (const Call& call : plan.calls)
    calls.push_back(runtime::spawn(make_call(adapter->client(), call, answers)));

  if (plan.drop_instead) {
    co_await runtime::sleep_for(std::chrono::milliseconds(plan.stop_after_ms));
    adapter.reset();
    for (auto& call : calls) {
      auto answer = co_await call.join();
      if (!answer) co_return Outcome{"a call ended without an answer after the drop"};
      // Pi may have ended by itself before the drop, so any kind of answer may be right.
      if (*answer == Answer::Other)
        co_return Outcome{"a call of a dropped adapter got an odd error"};
    }
    co_return Outcome{};
  }

  auto stop = [](std::shared_ptr<PiAdapter> a, int after_ms) -> boost::asio::awaitable<bool> {
    co_await runtime::sleep_for(std::chrono::milliseconds(after_ms));
    auto stopped = co_await a->shutdown();
    co_return stopped.ok();
  };
  auto stopping = runtime::spawn(stop(adapter, plan.stop_after_ms));

  if (plan.reader_pause_ms > 0)
    co_await runtime::sleep_for(std::chrono::milliseconds(plan.reader_pause_ms));
  std::uint64_t expected = 1;
  int exits = 0;
  bool exit_last = true;
  std::optional<ExitReason> reason;
  while (auto item = co_await adapter->events().recv()) {
    if (item->epoch != epoch) co_return Outcome{"an item carries a foreign epoch"};
    if (item->sequence != expected) {
      co_return Outcome{"sequence " + std::to_string(item->sequence) + " where " +
                        std::to_string(expected) + " was due"};
    }
    ++expected;
    if (exits > 0) exit_last = false;
    if (const auto* exited = item->output.get_if<PiOutput::ProcessExited>()) {
      ++exits;
      reason = exited->reason;
    }
  }
  if (exits != 1) co_return Outcome{std::to_string(exits) + " ProcessExited items"};
  if (!exit_last) co_return Outcome{"an item came after ProcessExited"};
  for (auto& call : calls) {
    auto answer = co_await call.join();
    if (!answer) co_return Outcome{"a call ended without an answer"};
    if (!answer_fits(*answer, reason ? &*reason : nullptr)) {
      co_return Outcome{"a call was answered " + std::to_string(static_cast<int>(*answer)) +
                        " after " + describe(*reason)};
    }
  }
  auto stopped = co_await stopping.join();
  if (!stopped) co_return Outcome{"the shutdown task did not end normally"};
  co_return Outcome{};
}

std::string run_seed(std::uint64_t seed) {
  Scratch scratch(seed);
  if (scratch.dir.empty()) return "no scratch folder";
  const Plan plan = make_plan(seed);
  const auto launcher = write_launcher(scratch, plan.scenario);
  std::filesystem::create_directory(scratch.dir / "workspace");

  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  auto answers = std::make_shared<Answers>();
  runtime::spawn_detached(
      [](Plan p, std::filesystem::path l, std::filesystem::path w, std::shared_ptr<Answers> a,
         std::shared_ptr<std::promise<Outcome>> out) -> boost::asio::awaitable<void> {
        out->set_value(co_await run_plan(std::move(p), std::move(l), std::move(w), std::move(a)));
      }(plan, launcher, scratch.dir / "workspace", answers, promise));
  if (future.wait_for(kRunBound) != std::future_status::ready) {
    zuvo::campaign::give_up(seed, "the run did not end within " +
                                      std::to_string(kRunBound.count()) +
                                      " s\nscript: " + plan.scenario.dump());
  }
  kill_grandchildren(scratch);
  const Outcome outcome = future.get();
  if (!outcome.failure.empty()) return outcome.failure + "\nscript: " + plan.scenario.dump();
  std::lock_guard lock(answers->mutex);
  if (std::string wrong = zuvo::campaign::misdelivered(scratch, answers->list); !wrong.empty()) {
    return wrong + "\nscript: " + plan.scenario.dump();
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) { return zuvo::campaign::run_campaign(argc, argv, 8, run_seed); }
