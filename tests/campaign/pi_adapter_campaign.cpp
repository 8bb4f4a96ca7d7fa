// A randomized misbehaviour campaign for the Pi process adapter.
//
// Each seed makes one script for the fake pi (exits at a random point, a partial last line,
// stalls, floods, invalid UTF-8, a closed stdin or stdout, a grandchild holding the pipes,
// replies duplicated, missing or late) and drives the adapter with prompts, aborts, state
// requests, a paused reader and a shutdown or a drop at random moments. Every run must hold:
//   - every call gets exactly one answer, and the run ends within a bound;
//   - items carry the process epoch and sequence numbers 1, 2, 3, ... without gap or repeat;
//   - ProcessExited comes exactly once and last (none when the adapter is dropped);
// and once every run has ended, no child process of ours (running or zombie) and no
// descriptor is left.
//
//   pi-adapter-campaign [--seeds N] [--first S] [--jobs J]
// A failing run prints its seed; `--first S --seeds 1` replays it alone.

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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

constexpr auto kRunBound = std::chrono::seconds(20);

// ---------------------------------------------------------------------------------------------
// Scripts

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(between(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  std::mt19937_64 engine_;
};

json event_line(Dice& dice) {
  static const std::vector<json> events = {
      {{"type", "agent_start"}},
      {{"type", "message_update"},
       {"assistantMessageEvent", {{"type", "text_delta"}, {"delta", "你好, world"}}}},
      {{"type", "tool_execution_start"}, {"toolCallId", "t1"}, {"toolName", "bash"}},
      {{"type", "some_future_event"}, {"n", 1}},
      {{"type", "extension_ui_request"}, {"id", "ui-1"}, {"method", "notify"}, {"message", "hi"}},
      {{"type", "response"}, {"id", "not-a-request"}, {"command", "prompt"}, {"success", true}},
      {{"type", "agent_end"}, {"messages", json::array()}},
  };
  return {{"line", dice.pick(events)}};
}

// One misbehaviour or ordinary output.
json action(Dice& dice, bool may_end) {
  const int roll = dice.between(0, may_end ? 15 : 9);
  switch (roll) {
    case 0: case 1: case 2: return event_line(dice);
    case 3: return {{"numbered", {{"count", dice.pick(std::vector<int>{5, 300, 2000})}, {"type", "tick"}}}};
    case 4: return {{"sleep_ms", dice.between(0, 30)}};
    case 5: return {{"stderr", "api_key=sk-secret-123 warning\n"}};
    case 6: return {{"raw", "{\"type\":\"message_upd"}};        // a line cut short
    case 7: return {{"raw_hex", "ff fe 0a"}};                   // invalid UTF-8
    case 8: return {{"raw", "not json\n"}};
    case 9: return {{"grandchild", true}};
    case 10: return {{"close_stdout", true}};
    case 11: return {{"close_stdin", true}};
    case 12: return {{"exit", dice.pick(std::vector<int>{0, 3})}};
    case 13: return {{"signal", 9}};
    case 14: return {{"hang", true}};
    default: return {{"raw", "{\"type\":\"tail\""}};           // partial last line, then on
  }
}

json actions(Dice& dice, int most, bool may_end) {
  json out = json::array();
  for (int i = dice.between(0, most); i > 0; --i) out.push_back(action(dice, may_end));
  return out;
}

json reply(Dice& dice) {
  json out = actions(dice, 2, false);
  const int kind = dice.between(0, 9);
  if (kind <= 6) out.push_back({{"response", json::object()}});
  if (kind == 7) {  // the same id answered twice
    out.push_back({{"response", json::object()}});
    out.push_back({{"response", {{"success", false}, {"error", "again"}}}});
  }
  // 8 and 9: no answer at all
  for (const json& a : actions(dice, 1, dice.chance(15))) out.push_back(a);
  return out;
}

json make_scenario(Dice& dice) {
  json rpc = {{"on_start", actions(dice, 3, dice.chance(20))},
              {"commands", {{"prompt", reply(dice)}, {"abort", reply(dice)}, {"*", reply(dice)}}}};
  if (dice.chance(15)) rpc["ignore_eof"] = true;
  if (dice.chance(10)) rpc["exit_after"] = dice.between(1, 3);
  if (dice.chance(5)) rpc["stop_reading_after"] = dice.between(0, 2);
  if (dice.chance(20)) rpc["on_eof"] = actions(dice, 2, true);
  rpc["eof_exit_code"] = dice.pick(std::vector<int>{0, 0, 5});
  return {{"rpc", rpc}};
}

struct Call {
  int delay_ms;
  int kind;  // 0 prompt, 1 abort, 2 get_state
};

struct Plan {
  json scenario;
  std::vector<Call> calls;
  int reader_pause_ms;     // the owner takes no item at first
  int stop_after_ms;       // then asks for a shutdown ...
  bool drop_instead;       // ... or drops the adapter
};

Plan make_plan(std::uint64_t seed) {
  Dice dice(seed);
  Plan plan;
  plan.scenario = make_scenario(dice);
  for (int i = dice.between(0, 5); i > 0; --i) plan.calls.push_back({dice.between(0, 40), dice.between(0, 2)});
  plan.reader_pause_ms = dice.chance(30) ? dice.between(1, 60) : 0;
  plan.stop_after_ms = dice.between(0, 120);
  plan.drop_instead = dice.chance(10);
  return plan;
}

// ---------------------------------------------------------------------------------------------
// One run

struct Scratch {
  std::filesystem::path dir;
  explicit Scratch(std::uint64_t seed) {
    std::string tmpl = (std::filesystem::temp_directory_path() /
                        ("zuvo-campaign-" + std::to_string(seed) + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) != nullptr) dir = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The fake reads its script from the environment; each run gets a launcher of its own so that
// runs at the same time never share one.
std::filesystem::path write_launcher(const Scratch& scratch, const json& scenario) {
  std::ofstream(scratch.dir / "scenario.json") << scenario.dump();
  const auto launcher = scratch.dir / "pi";
  std::ofstream(launcher) << "#!/bin/sh\n"
                          << "ZUVO_FAKE_PI_SCENARIO='" << (scratch.dir / "scenario.json").string()
                          << "' ZUVO_FAKE_PI_LOG='" << (scratch.dir / "log.jsonl").string()
                          << "' exec '" << ZUVO_FAKE_PI << "' \"$@\"\n";
  std::filesystem::permissions(launcher, std::filesystem::perms(0755));
  return launcher;
}

struct Outcome {
  std::string failure;  // empty when every property held
};

pi_protocol::Command command_for(int kind) {
  pi_protocol::Command command;
  if (kind == 0) command.body = pi_protocol::Command::Prompt{.message = "hello", .images = {}, .streaming_behavior = {}};
  if (kind == 1) command.body = pi_protocol::Command::Abort{};
  if (kind == 2) command.body = pi_protocol::Command::GetState{};
  return command;
}

// How a call was answered.
enum class Answer { Response, Closed, Exited, Protocol, WriteFailed, Dropped, Other };

boost::asio::awaitable<Answer> make_call(PiClient client, Call call) {
  co_await runtime::sleep_for(std::chrono::milliseconds(call.delay_ms));
  auto answer = co_await client.send(command_for(call.kind));
  if (answer) co_return Answer::Response;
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
                                         std::filesystem::path workspace) {
  PiLaunchConfig config;
  config.executable = launcher;
  config.workspace = workspace;
  auto started = PiAdapter::start(config);
  if (!started) co_return Outcome{"the adapter did not start"};
  auto adapter = std::make_shared<PiAdapter>(std::move(*started));
  const std::string epoch = adapter->epoch();

  std::vector<runtime::Task<Answer>> calls;
  for (const Call& call : plan.calls) calls.push_back(runtime::spawn(make_call(adapter->client(), call)));

  if (plan.drop_instead) {
    co_await runtime::sleep_for(std::chrono::milliseconds(plan.stop_after_ms));
    adapter.reset();
    for (auto& call : calls) {
      auto answer = co_await call.join();
      if (!answer) co_return Outcome{"a call ended without an answer after the drop"};
      // Pi may have ended by itself before the drop, so any kind of answer may be right.
      if (*answer == Answer::Other) co_return Outcome{"a call of a dropped adapter got an odd error"};
    }
    co_return Outcome{};
  }

  auto stop = [](std::shared_ptr<PiAdapter> a, int after_ms) -> boost::asio::awaitable<bool> {
    co_await runtime::sleep_for(std::chrono::milliseconds(after_ms));
    auto stopped = co_await a->shutdown();
    co_return stopped.ok();
  };
  auto stopping = runtime::spawn(stop(adapter, plan.stop_after_ms));

  if (plan.reader_pause_ms > 0) co_await runtime::sleep_for(std::chrono::milliseconds(plan.reader_pause_ms));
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

// Kills what a script left behind on purpose (grandchildren outlive a Pi that exits by itself).
void kill_grandchildren(const Scratch& scratch) {
  std::ifstream log(scratch.dir / "log.jsonl");
  for (std::string line; std::getline(log, line);) {
    const json record = json::parse(line, nullptr, false);
    if (record.is_object() && record.contains("grandchild") && record["grandchild"].is_number_integer()) {
      ::kill(record["grandchild"].get<pid_t>(), SIGKILL);
    }
  }
}

std::string run_seed(std::uint64_t seed) {
  Scratch scratch(seed);
  if (scratch.dir.empty()) return "no scratch folder";
  const Plan plan = make_plan(seed);
  const auto launcher = write_launcher(scratch, plan.scenario);
  std::filesystem::create_directory(scratch.dir / "workspace");

  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  runtime::spawn_detached([](Plan p, std::filesystem::path l, std::filesystem::path w,
                             std::shared_ptr<std::promise<Outcome>> out) -> boost::asio::awaitable<void> {
    out->set_value(co_await run_plan(std::move(p), std::move(l), std::move(w)));
  }(plan, launcher, scratch.dir / "workspace", promise));
  if (future.wait_for(kRunBound) != std::future_status::ready) {
    std::fprintf(stderr, "campaign: seed %llu did not end within %lld s\nscript: %s\n",
                 static_cast<unsigned long long>(seed), static_cast<long long>(kRunBound.count()),
                 plan.scenario.dump().c_str());
    std::_Exit(1);  // a stuck run cannot be taken back; the seed is what matters
  }
  kill_grandchildren(scratch);
  const Outcome outcome = future.get();
  if (!outcome.failure.empty()) return outcome.failure + "\nscript: " + plan.scenario.dump();
  return {};
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  std::uint64_t seeds = 300;
  std::uint64_t first = 1;
  unsigned jobs = 8;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const unsigned long long value = std::strtoull(argv[i + 1], nullptr, 10);
    if (flag == "--seeds") seeds = value;
    else if (flag == "--first") first = value;
    else if (flag == "--jobs") jobs = static_cast<unsigned>(std::max(1ULL, value));
  }

  // The runtime's own descriptors (event loop, wake-ups) exist after its first run.
  if (std::string warm = run_seed(0); !warm.empty()) {
    std::fprintf(stderr, "campaign: seed 0 failed: %s\n", warm.c_str());
    return 1;
  }
  const std::size_t baseline = open_descriptors();

  std::atomic<std::uint64_t> next{first};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (unsigned j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (std::uint64_t seed = next++; seed < first + seeds && !failed; seed = next++) {
        if (std::string failure = run_seed(seed); !failure.empty()) {
          failed = true;
          std::fprintf(stderr, "campaign: seed %llu failed: %s\n",
                       static_cast<unsigned long long>(seed), failure.c_str());
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  if (failed) return 1;

  // Every Pi must have been reaped: no child of ours is left, running or zombie.
  int status = 0;
  if (const pid_t left = ::waitpid(-1, &status, WNOHANG); left != -1 || errno != ECHILD) {
    std::fprintf(stderr, "campaign: a child process was left behind\n");
    return 1;
  }
  // Tasks of the last runs may still be letting go of their pipes when the runs answer.
  std::size_t now = open_descriptors();
  for (int i = 0; i < 500 && now > baseline; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = open_descriptors();
  }
  if (now > baseline) {
    std::fprintf(stderr, "campaign: %zu descriptors open after the runs, %zu before\n", now, baseline);
    return 1;
  }
  std::printf("campaign: every one of %llu scripts held (seeds %llu to %llu)\n",
              static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + seeds - 1));
  return 0;
}
