// A randomized misbehaviour campaign for the host's Pi commands.
//
// Each seed makes one script for the fake pi (see pi_scripts.hpp) and calls pi_start,
// pi_prompt, pi_abort and pi_stop through the dispatcher at random moments, the way the page
// does; now and then the page is slow to take items, or goes away and its channels stop taking
// them. Once those calls have settled, a last pi_stop ends whatever still runs. Every run must
// hold:
//   - every call is answered exactly once, with a well-formed reply, within a bound; an answer
//     from Pi reaches the caller whose command Pi read, and no other;
//   - the items a channel receives carry the epoch its pi_start answered and sequence numbers
//     1, 2, 3, ... without gap or repeat; a channel whose start failed receives nothing;
//   - process_exited comes exactly once and last (at most once while the page is gone);
//   - the last pi_stop answers that Pi stopped, or that none was running, and leaves the
//     lifecycle idle;
//   - every Pi started is reaped by the end of the run;
// and once every run has ended, no child process of ours (running or zombie) and no
// descriptor is left.
//
//   host-pi-campaign [--seeds N] [--first S] [--jobs J]
// A failing run prints its seed and the command that replays it alone (`--first S --seeds 1`).

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign_runner.hpp"
#include "pi_scripts.hpp"
#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_host/invocation.hpp"
#include "zuvo/desktop_host/pi/pi_runtime.hpp"
#include "zuvo/desktop_host/state_registry.hpp"
#include "zuvo/runtime/runtime.hpp"

namespace {

using nlohmann::json;
using zuvo::campaign::Dice;
using zuvo::campaign::Scratch;
using zuvo::desktop_host::ChannelSink;
using zuvo::desktop_host::CommandReply;
using zuvo::desktop_host::Invocation;
using zuvo::desktop_host::StateRegistry;
using zuvo::desktop_host::pi::LifecycleCoordinator;
using zuvo::desktop_host::pi::PiRuntime;
using Clock = std::chrono::steady_clock;

// Only bounds how long a broken run hangs; a run that holds never waits for it.
constexpr auto kRunBound = std::chrono::seconds(30);

const std::string kNotStarted = "Pi 尚未启动，无法执行此操作。";
const std::string kBusy = "已有 Pi 进程正在启动或运行，请先停止当前进程。";

// ---------------------------------------------------------------------------------------------
// Plans

enum class Kind { Start, Prompt, Abort, Stop, PageLeaves };

const char* name_of(Kind kind) {
  switch (kind) {
    case Kind::Start:
      return "pi_start";
    case Kind::Prompt:
      return "pi_prompt";
    case Kind::Abort:
      return "pi_abort";
    case Kind::Stop:
      return "pi_stop";
    case Kind::PageLeaves:
      return "page leaves";
  }
  return "?";
}

struct Step {
  int at_ms;  // after the run began
  Kind kind;
};

struct Plan {
  json scenario;
  std::vector<Step> steps;  // in time order; the first is a start
  int page_pause_ms = 0;    // a busy page holds each of its first items this long
};

Plan make_plan(std::uint64_t seed) {
  Dice dice(seed);
  Plan plan;
  plan.scenario = zuvo::campaign::make_scenario(dice);
  plan.steps.push_back({0, Kind::Start});
  static const std::vector<Kind> kinds = {Kind::Prompt, Kind::Prompt, Kind::Prompt,
                                          Kind::Abort,  Kind::Abort,  Kind::Stop,
                                          Kind::Stop,   Kind::Start,  Kind::Start};
  for (int i = dice.between(0, 6); i > 0; --i) {
    plan.steps.push_back({dice.between(0, 150), dice.pick(kinds)});
  }
  if (dice.chance(10)) plan.steps.push_back({dice.between(0, 150), Kind::PageLeaves});
  if (dice.chance(10)) plan.page_pause_ms = dice.between(1, 3);
  std::stable_sort(plan.steps.begin(), plan.steps.end(),
                   [](const Step& a, const Step& b) { return a.at_ms < b.at_ms; });
  return plan;
}

std::string describe(const Plan& plan) {
  std::string text = "steps:";
  for (const Step& step : plan.steps) {
    text += " " + std::string(name_of(step.kind)) + "@" + std::to_string(step.at_ms) + "ms";
  }
  if (plan.page_pause_ms > 0) text += " page-pause@" + std::to_string(plan.page_pause_ms) + "ms";
  return text + "\nscript: " + plan.scenario.dump();
}

// ---------------------------------------------------------------------------------------------
// The page side

// A channel the page made for one pi_start; it keeps what it was sent and stops taking items
// once the page is gone.
class PageChannel final : public ChannelSink {
 public:
  explicit PageChannel(int pause_ms) : pause_ms_(pause_ms) {}

  bool send(std::string json_text) override {
    // Holds the pump inside its send, so Pi's output piles up behind it.
    if (pause_ms_ > 0 && sends_++ < kPausedSends) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
    }
    std::lock_guard lock(mutex_);
    if (gone_) return false;
    messages_.push_back(std::move(json_text));
    return true;
  }

  void leave() {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }

  bool gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  static constexpr int kPausedSends = 300;
  const int pause_ms_;
  std::atomic<int> sends_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  bool gone_ = false;
};

// One call as the page sees it: its reply, how often the dispatcher answered, and whether the
// dispatcher still holds a way to answer.
struct Call {
  Kind kind = Kind::Start;
  bool handled = false;
  std::shared_future<CommandReply> reply;
  std::shared_ptr<std::atomic<int>> answers;
  std::shared_future<void> released;
  std::shared_ptr<PageChannel> channel;  // a start's
};

Call issue(StateRegistry& states, Kind kind, const json& start_request, int page_pause_ms) {
  Call call;
  call.kind = kind;
  call.answers = std::make_shared<std::atomic<int>>(0);
  auto promise = std::make_shared<std::promise<CommandReply>>();
  call.reply = promise->get_future().share();
  auto released = std::make_shared<std::promise<void>>();
  call.released = released->get_future().share();

  Invocation invocation;
  invocation.command = name_of(kind);
  invocation.window_label = "main";
  invocation.arguments = json::object();
  if (kind == Kind::Prompt) invocation.arguments["request"] = {{"message", "hello"}};
  if (kind == Kind::Start) {
    call.channel = std::make_shared<PageChannel>(page_pause_ms);
    invocation.arguments["request"] = start_request;
    invocation.arguments["channel"] = {{"__zuvoChannel", 0}};
  }
  invocation.open_channel = [channel = call.channel](const json& value) {
    return value == json{{"__zuvoChannel", 0}} ? std::shared_ptr<ChannelSink>(channel) : nullptr;
  };
  // The deleter runs once the dispatcher has dropped every copy of the resolver.
  std::shared_ptr<void> alive(nullptr, [released](void*) { released->set_value(); });
  invocation.resolve = [promise, answers = call.answers, alive](CommandReply reply) {
    if (answers->fetch_add(1) == 0) promise->set_value(std::move(reply));
  };
  alive.reset();
  call.handled = zuvo::desktop_host::dispatch(states, std::move(invocation));
  return call;
}

// The request bodies are fixed, so a refusal before the body (a JSON string) is a fault too.
// A failure is a HostError object; a success has the shape of its command's answer. Pi's
// behaviour cannot make a start or a stop fail: they fail only on the lifecycle's state.
std::string check_reply(const Call& call, const CommandReply& reply) {
  const json value = json::parse(reply.json, nullptr, false);
  const std::string what = std::string(name_of(call.kind)) + " answered " + reply.json;
  if (!reply.ok) {
    if (!value.is_object() || value.size() != 3 || !value.contains("code") ||
        !value["code"].is_string() || !value.contains("message") || !value["message"].is_string() ||
        !value.contains("retryable") || !value["retryable"].is_boolean()) {
      return what + ", which is no host error";
    }
    if (call.kind == Kind::Start || call.kind == Kind::Stop) {
      const std::string message = value["message"].get<std::string>();
      const bool refused = message == kBusy || (call.kind == Kind::Stop && message == kNotStarted);
      if (value["code"] != "PI_PROTOCOL_FAILED" || !refused) return what;
    }
    return {};
  }
  const bool fits = [&] {
    switch (call.kind) {
      case Kind::Start:
        return value.is_object() && value.size() == 1 && value.contains("processEpoch") &&
               value["processEpoch"].is_string();
      case Kind::Prompt:
      case Kind::Abort:
        return value.is_object() && value.value("type", "") == "response";
      case Kind::Stop:
        return value == json{{"stopped", true}};
      case Kind::PageLeaves:
        return false;
    }
    return false;
  }();
  return fits ? std::string() : what;
}

// What a channel received, against the answer of the start that made it.
std::string check_channel(const Call& start, const CommandReply& reply) {
  const auto messages = start.channel->messages();
  if (!reply.ok) {
    if (!messages.empty()) return "a failed pi_start's channel received " + messages.front();
    return {};
  }
  const std::string epoch = json::parse(reply.json).value("processEpoch", "");
  int exits = 0;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const json item = json::parse(messages[i], nullptr, false);
    const std::string at = "item " + std::to_string(i + 1) + " " + messages[i];
    if (!item.is_object() || item.value("epoch", "") != epoch) return at + " has a foreign epoch";
    if (item.value("sequence", std::uint64_t{0}) != i + 1) return at + " is out of sequence";
    if (exits > 0) return at + " came after process_exited";
    if (item.contains("output") && item["output"].is_object() &&
        item["output"].value("type", "") == "process_exited") {
      ++exits;
    }
  }
  // Items after the page left are dropped unsent, process_exited among them.
  if (exits != 1 && !(exits == 0 && start.channel->gone())) {
    return std::to_string(exits) + " process_exited items on a channel of " +
           std::to_string(messages.size()) + " items";
  }
  return {};
}

template <class T>
bool ready_by(const std::shared_future<T>& future, Clock::time_point deadline) {
  return future.wait_until(deadline) == std::future_status::ready;
}

LifecycleCoordinator lifecycle_of(std::shared_ptr<PiRuntime> pi, std::uint64_t seed,
                                  Clock::time_point deadline) {
  auto promise = std::make_shared<std::promise<LifecycleCoordinator>>();
  auto future = promise->get_future();
  zuvo::runtime::spawn_detached(
      [](std::shared_ptr<PiRuntime> r,
         std::shared_ptr<std::promise<LifecycleCoordinator>> out) -> boost::asio::awaitable<void> {
        out->set_value(co_await r->lifecycle());
      }(std::move(pi), promise));
  if (future.wait_until(deadline) != std::future_status::ready) {
    zuvo::campaign::give_up(seed, "the lifecycle could not be read");
  }
  return future.get();
}

// True once the child `pid` is gone and reaped; false while it runs or is a zombie.
bool reaped(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == -1) {
    return errno == ECHILD;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// One run

std::string run_seed(std::uint64_t seed) {
  Scratch scratch(seed);
  if (scratch.dir.empty()) return "no scratch folder";
  const Plan plan = make_plan(seed);
  const auto launcher = zuvo::campaign::write_launcher(scratch, plan.scenario);
  std::filesystem::create_directory(scratch.dir / "workspace");
  const json start_request = {{"executable", launcher.string()},
                              {"workspace", (scratch.dir / "workspace").string()},
                              {"projectTrusted", true},
                              {"session", {{"mode", "noSave"}}}};
  auto fail = [&](const std::string& what) { return what + "\n" + describe(plan); };

  StateRegistry states;
  auto pi = std::make_shared<PiRuntime>();
  states.manage(pi);

  const auto began = Clock::now();
  const auto deadline = began + kRunBound;
  std::vector<Call> calls;
  for (const Step& step : plan.steps) {
    std::this_thread::sleep_until(began + std::chrono::milliseconds(step.at_ms));
    if (step.kind == Kind::PageLeaves) {
      for (const Call& call : calls) {
        if (call.channel) call.channel->leave();
      }
      continue;
    }
    calls.push_back(issue(states, step.kind, start_request, plan.page_pause_ms));
  }

  // Starts and stops end by themselves (a stop kills Pi after its grace); once they have, the
  // lifecycle is Idle or Running and the last stop settles it. Prompts and aborts may wait for
  // Pi until then.
  for (const Call& call : calls) {
    if (!call.handled) return fail(std::string(name_of(call.kind)) + " was not handled");
    if ((call.kind == Kind::Start || call.kind == Kind::Stop) && !ready_by(call.reply, deadline)) {
      zuvo::campaign::give_up(seed,
                              fail(std::string(name_of(call.kind)) + " got no answer within " +
                                   std::to_string(kRunBound.count()) + " s"));
    }
  }
  Call last = issue(states, Kind::Stop, start_request, 0);
  if (!last.handled || !ready_by(last.reply, deadline)) {
    zuvo::campaign::give_up(seed, fail("the last pi_stop got no answer"));
  }
  // Every Pi has ended now; what their scripts started on purpose goes too.
  zuvo::campaign::kill_grandchildren(scratch);
  const CommandReply stopped = last.reply.get();
  if (!(stopped.ok && json::parse(stopped.json, nullptr, false) == json{{"stopped", true}}) &&
      !(!stopped.ok &&
        json::parse(stopped.json, nullptr, false).value("message", "") == kNotStarted)) {
    return fail("the last pi_stop answered " + stopped.json);
  }
  if (const auto after = lifecycle_of(pi, seed, deadline); after != LifecycleCoordinator::idle()) {
    return fail("the lifecycle is not idle after the last pi_stop (phase " +
                std::to_string(static_cast<int>(after.phase())) + ")");
  }
  calls.push_back(std::move(last));

  std::vector<zuvo::campaign::Answered> answered;
  for (const Call& call : calls) {
    const std::string name = name_of(call.kind);
    if (!ready_by(call.reply, deadline)) {
      zuvo::campaign::give_up(
          seed, fail(name + " got no answer within " + std::to_string(kRunBound.count()) + " s"));
    }
    if (!ready_by(call.released, deadline)) {
      zuvo::campaign::give_up(seed, fail(name + "'s answer was still held after " +
                                         std::to_string(kRunBound.count()) + " s"));
    }
    if (const int answers = call.answers->load(); answers != 1) {
      return fail(name + " was answered " + std::to_string(answers) + " times");
    }
    if (std::string wrong = check_reply(call, call.reply.get()); !wrong.empty()) return fail(wrong);
    if ((call.kind == Kind::Prompt || call.kind == Kind::Abort) && call.reply.get().ok) {
      answered.push_back({call.kind == Kind::Prompt ? "prompt" : "abort",
                          json::parse(call.reply.get().json).value("id", "")});
    }
    if (call.kind == Kind::Start) {
      if (std::string wrong = check_channel(call, call.reply.get()); !wrong.empty()) {
        return fail(wrong);
      }
    }
  }

  if (std::string wrong = zuvo::campaign::misdelivered(scratch, answered); !wrong.empty()) {
    return fail(wrong);
  }

  // Pi is reaped before its last item is sent, but the task of a dropped adapter may still be
  // ending when the answers are in.
  std::vector<pid_t> started;
  for (const json& record : zuvo::campaign::log_records(scratch)) {
    if (record.contains("argv") && record.contains("pid") && record["pid"].is_number_integer()) {
      started.push_back(record["pid"].get<pid_t>());
    }
  }
  for (const pid_t pid : started) {
    while (!reaped(pid)) {
      if (Clock::now() > deadline) return fail("Pi " + std::to_string(pid) + " was not reaped");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) { return zuvo::campaign::run_campaign(argc, argv, 6, run_seed); }
