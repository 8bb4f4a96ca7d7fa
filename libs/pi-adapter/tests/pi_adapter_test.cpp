// The process adapter driven by the fake pi: numbering, the ways a process ends, shutdown.

#include "zuvo/pi_adapter/pi_adapter.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>

#include "adapter_support.hpp"
#include "zuvo/core/uuid.hpp"
#include "zuvo/runtime/child.hpp"

namespace zuvo::pi_adapter {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Ended;
using testing::FakeProcess;
using testing::get_state;
using testing::read_to_end;
using testing::run_on_runtime;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Numbered from 1 without gaps, one epoch, exactly one ProcessExited and it is the last.
void expect_well_formed(const Ended& ended, const std::string& epoch, const std::string& name) {
  ASSERT_FALSE(ended.items.empty()) << name;
  for (std::size_t i = 0; i < ended.items.size(); ++i) {
    EXPECT_EQ(ended.items[i].sequence, i + 1) << name;
    EXPECT_EQ(ended.items[i].epoch, epoch) << name;
    EXPECT_EQ(ended.items[i].output.is<PiOutput::ProcessExited>(), i + 1 == ended.items.size())
        << name << " item " << i + 1;
  }
}

const ExitReason& reason_of(const Ended& ended) {
  return ended.items.back().output.get_if<PiOutput::ProcessExited>()->reason;
}

bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
  runtime::UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd.valid()) return errno == ESRCH;
  pollfd ready{pidfd.get(), POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
}

// How a case ends its process.
enum class Ending {
  ByItself,  // a command sent makes the fake end
  Shutdown,  // a command is sent and seen, then shutdown
};

TEST(PiAdapter, EndsEachWayWithOneLastItemAndFailsTheWaitingRequest) {
  const json ready = {{"line", {{"type", "agent_start"}}}};
  struct Case {
    const char* name;
    json rpc;
    Ending ending;
    ExitReason reason;
    RequestError request;          // what the request that waited receives
    bool protocol_prefix = false;  // compare the diagnostics by prefix only
  };
  const std::string partial = "stdout ended with 3 unterminated frame bytes";
  const std::string alive = "Pi stdout closed while process remained alive";
  const std::string utf8 = "frame is not valid UTF-8: ";
  const Case cases[] = {
      {"exits 0 by itself",
       {{"commands", {{"*", {{{"exit", 0}}}}}}},
       Ending::ByItself,
       ExitReason::Exited{0, true},
       RequestError::Exited{0}},
      {"exits 3",
       {{"commands", {{"*", {{{"exit", 3}}}}}}},
       Ending::ByItself,
       ExitReason::Exited{3, false},
       RequestError::Exited{3}},
      {"killed by a signal",
       {{"commands", {{"*", {{{"signal", 9}}}}}}},
       Ending::ByItself,
       ExitReason::Exited{std::nullopt, false},
       RequestError::Exited{std::nullopt}},
      {"ends on a partial line",
       {{"commands", {{"*", {{{"raw", "abc"}}, {{"exit", 0}}}}}}},
       Ending::ByItself,
       ExitReason::ProtocolFailed{partial},
       RequestError::Protocol{partial}},
      {"closes stdout but stays alive",
       {{"commands", {{"*", {{{"close_stdout", true}}, {{"hang", true}}}}}}},
       Ending::ByItself,
       ExitReason::ProtocolFailed{alive},
       RequestError::Protocol{alive}},
      {"invalid UTF-8 line",
       {{"commands", {{"*", {{{"raw_hex", "ff fe 0a"}}, {{"hang", true}}}}}}},
       Ending::ByItself,
       ExitReason::ProtocolFailed{utf8},
       RequestError::Protocol{utf8},
       true},
      {"shutdown then exit 0",
       {{"commands", {{"*", json::array()}}}},
       Ending::Shutdown,
       ExitReason::Shutdown{0},
       RequestError::Exited{0}},
      {"shutdown while Pi ignores the end of input",
       {{"commands", {{"*", json::array()}}}, {"ignore_eof", true}},
       Ending::Shutdown,
       ExitReason::Shutdown{std::nullopt},
       RequestError::Exited{std::nullopt}},
  };
  for (const auto& c : cases) {
    json rpc = c.rpc;
    rpc["on_start"] = json::array({ready});
    FakeProcess process(json{{"rpc", rpc}});
    auto adapter = process.start();
    ASSERT_TRUE(core::is_uuid_v7_text(adapter->epoch())) << c.name;
    auto sending = runtime::spawn(adapter->client().send(get_state()));
    if (c.ending == Ending::Shutdown) (void)process.await_log("received");
    const auto start = Clock::now();
    const Ended ended = run_on_runtime(read_to_end(adapter, c.ending == Ending::Shutdown));
    const auto took = Clock::now() - start;
    expect_well_formed(ended, adapter->epoch(), c.name);
    EXPECT_TRUE(ended.items.front().output.is<PiOutput::Event>()) << c.name;

    const ExitReason& reason = reason_of(ended);
    auto response = run_on_runtime(sending.join());
    ASSERT_TRUE(response) << c.name;
    ASSERT_FALSE(*response) << c.name;
    const auto* failed = response->error().get_if<AdapterError::Request>();
    ASSERT_NE(failed, nullptr) << c.name << ": " << describe(response->error());
    if (c.protocol_prefix) {
      const auto& want = c.reason.get_if<ExitReason::ProtocolFailed>()->diagnostic;
      ASSERT_TRUE(reason.is<ExitReason::ProtocolFailed>()) << c.name << ": " << describe(reason);
      const auto& got = reason.get_if<ExitReason::ProtocolFailed>()->diagnostic;
      EXPECT_EQ(got.substr(0, want.size()), want) << c.name;
      EXPECT_EQ(failed->error, RequestError::Protocol{got}) << c.name;
      // The line itself was forwarded first, as a terminal protocol error.
      const auto& before = ended.items[ended.items.size() - 2].output;
      ASSERT_TRUE(before.is<PiOutput::ProtocolError>()) << c.name;
      EXPECT_TRUE(before.get_if<PiOutput::ProtocolError>()->terminal) << c.name;
    } else {
      EXPECT_EQ(reason, c.reason) << c.name << ": " << describe(reason);
      EXPECT_EQ(failed->error, c.request) << c.name << ": " << describe(failed->error);
    }
    if (c.ending == Ending::Shutdown) {
      ASSERT_TRUE(ended.shutdown.has_value()) << c.name;
      EXPECT_TRUE(ended.shutdown->ok()) << c.name;
      if (!reason.get_if<ExitReason::Shutdown>()->code) {
        // Ended by the SIGTERM that comes once half the grace has passed.
        EXPECT_GE(took, process.config().shutdown_grace / 2) << c.name << ": signalled too soon";
      }
      EXPECT_LT(took, 6s) << c.name;
    }
    // Once ended, nothing more is sent.
    auto late = run_on_runtime(adapter->client().send(get_state()));
    ASSERT_FALSE(late) << c.name;
    EXPECT_TRUE(late.error().is<AdapterError::Closed>()) << c.name;
  }
}

}  // namespace
}  // namespace zuvo::pi_adapter

namespace zuvo::pi_adapter {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::Ended;
using testing::FakeProcess;
using testing::get_state;
using testing::read_to_end;
using testing::Response;
using testing::run_on_runtime;
using Clock = std::chrono::steady_clock;

const json kReady = {{"line", {{"type", "agent_start"}}}};

// The first item, taken before anything else is done.
boost::asio::awaitable<std::optional<SequencedOutput>> first_item(
    std::shared_ptr<PiAdapter> adapter) {
  co_return co_await adapter->events().recv();
}

TEST(PiAdapter, ACommandToAPiThatClosedItsInputFailsWithWriteFailed) {
  FakeProcess process(
      json{{"rpc", {{"on_start", {{{"close_stdin", true}}, kReady, {{"hang", true}}}}}}});
  auto adapter = process.start();
  // The ready line comes after the fake closed its input.
  ASSERT_TRUE(run_on_runtime(first_item(adapter)));
  auto response = run_on_runtime(adapter->client().send(get_state()));
  ASSERT_FALSE(response);
  const auto* failed = response.error().get_if<AdapterError::Request>();
  ASSERT_NE(failed, nullptr) << describe(response.error());
  EXPECT_EQ(failed->error, RequestError::WriteFailed{});
  const Ended ended = run_on_runtime(read_to_end(adapter, false));
  EXPECT_EQ(reason_of(ended),
            (ExitReason{ExitReason::ProtocolFailed{"failed to write a command to Pi stdin"}}));
}

TEST(PiAdapter, AGrandchildHoldingStdoutDoesNotHangShutdown) {
  FakeProcess process(json{{"rpc", {{"on_start", {{{"grandchild", true}}, kReady}}}}});
  auto adapter = process.start();
  const pid_t grandchild = process.grandchild();
  const auto start = Clock::now();
  const Ended ended = run_on_runtime(read_to_end(adapter, true));
  EXPECT_LT(Clock::now() - start, 5s);
  ::kill(grandchild, SIGKILL);
  expect_well_formed(ended, adapter->epoch(), "grandchild");
  EXPECT_EQ(reason_of(ended), (ExitReason{ExitReason::Shutdown{0}}));
  ASSERT_TRUE(ended.shutdown && ended.shutdown->ok());
}

TEST(PiAdapter, APiThatStopsReadingDuringALargePromptDoesNotDelayShutdown) {
  FakeProcess process(json{{"rpc", {{"stop_reading_after_bytes", 1000}}}});
  process.config().shutdown_grace = 300ms;
  auto adapter = process.start();
  // Far more than a pipe holds: the write cannot finish while the fake does not read.
  pi_protocol::Command prompt{std::nullopt,
                              pi_protocol::Command::Prompt{std::string(4 << 20, 'p'), {}, {}}};
  auto sending = runtime::spawn(adapter->client().send(std::move(prompt)));
  // The fake has taken part of the prompt, so the rest is being written right now.
  (void)process.await_log("stopped_reading_after_bytes");
  const auto start = Clock::now();
  const Ended ended = run_on_runtime(read_to_end(adapter, true));
  EXPECT_LT(Clock::now() - start, 300ms + 3s);
  EXPECT_EQ(reason_of(ended), (ExitReason{ExitReason::Shutdown{std::nullopt}}));
  auto response = run_on_runtime(sending.join());
  ASSERT_TRUE(response && !*response);
  const auto* failed = response->error().get_if<AdapterError::Request>();
  ASSERT_NE(failed, nullptr) << describe(response->error());
  EXPECT_EQ(failed->error, RequestError::Exited{std::nullopt});
}

TEST(PiAdapter, AShutdownAfterPiEndedSendsNothing) {
  FakeProcess process(json{{"rpc", {{"on_start", {kReady, {{"exit", 0}}}}}}});
  auto adapter = process.start();
  const Ended ended = run_on_runtime(read_to_end(adapter, false));
  EXPECT_EQ(reason_of(ended), (ExitReason{ExitReason::Exited{0, true}}));
  EXPECT_TRUE(run_on_runtime(adapter->shutdown()).ok());
  EXPECT_EQ(ended.items.size(), 2u);
}

TEST(PiAdapter, AnAbortReachesPiWithAFreshRequestIdAndGetsItsOwnAnswer) {
  FakeProcess process(json{{"rpc", {{"on_start", {kReady}}}}});
  auto adapter = process.start();
  auto aborting = runtime::spawn(adapter->client().abort());
  const json logged = process.await_log("raw");
  const json& received = logged.at("received");
  ASSERT_TRUE(received.contains("id")) << logged.dump();
  const std::string id = received.at("id").get<std::string>();
  ASSERT_TRUE(core::is_uuid_v7_text(id)) << id;
  EXPECT_EQ(logged.at("raw"), R"({"type":"abort","id":")" + id + R"("})");

  auto response = run_on_runtime(aborting.join());
  ASSERT_TRUE(response && *response);
  EXPECT_EQ((*response)->id, id);
  EXPECT_EQ((*response)->command, "abort");
  const Ended ended = run_on_runtime(read_to_end(adapter, true));
  EXPECT_EQ(reason_of(ended), (ExitReason{ExitReason::Shutdown{0}}));
}

boost::asio::awaitable<std::vector<Response>> send_in_turn(PiClient client, int sender, int count) {
  std::vector<Response> got;
  for (int i = 0; i < count; ++i) {
    pi_protocol::Command prompt{
        std::nullopt, pi_protocol::Command::Prompt{"sender " + std::to_string(sender) + " line " +
                                                       std::to_string(i) + " \"引号\"\n",
                                                   {},
                                                   {}}};
    got.push_back(co_await client.send(std::move(prompt)));
  }
  co_return got;
}

TEST(PiAdapter, ConcurrentSendersGetTheirOwnRepliesAndEveryLineArrivesWhole) {
  FakeProcess process(
      json{{"rpc", {{"commands", {{"prompt", {{{"response", {{"echo", true}}}}}}}}}}});
  auto adapter = process.start();
  constexpr int kSenders = 6;
  constexpr int kEach = 30;  // all replies fit in the output queue, which nobody reads yet
  std::vector<runtime::Task<std::vector<Response>>> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.push_back(runtime::spawn(send_in_turn(adapter->client(), s, kEach)));
  }
  std::map<std::string, std::string> message_of_id;
  for (int s = 0; s < kSenders; ++s) {
    auto joined = run_on_runtime(senders[s].join());
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) {
      const Response& r = (*joined)[i];
      ASSERT_TRUE(r) << describe(r.error());
      ASSERT_TRUE(r->id && r->data) << "sender " << s << " line " << i;
      // The reply is this caller's own: Pi echoed the command it answered.
      EXPECT_EQ(r->data.value().at("message"),
                "sender " + std::to_string(s) + " line " + std::to_string(i) + " \"引号\"\n");
      message_of_id[*r->id] = r->data.value().at("message");
    }
  }
  // Every reply came while the owner read no item: a reply does not wait for its item (which
  // may not even be queued yet).
  EXPECT_LE(adapter->events().size(), static_cast<std::size_t>(kSenders * kEach));

  // The fake received each line exactly as the client wrote it, each sender's in its order.
  std::map<int, int> next_line;
  std::size_t lines = 0;
  for (const auto& record : process.fake().log()) {
    if (!record.contains("raw")) continue;
    ++lines;
    const std::string id = record.at("received").at("id");
    ASSERT_TRUE(message_of_id.contains(id));
    pi_protocol::Command expected{id, pi_protocol::Command::Prompt{message_of_id[id], {}, {}}};
    auto line = pi_protocol::command_line(expected);
    ASSERT_TRUE(line);
    EXPECT_EQ(record.at("raw").get<std::string>() + "\n", *line);
    int sender = 0, index = 0;
    ASSERT_EQ(std::sscanf(message_of_id[id].c_str(), "sender %d line %d", &sender, &index), 2);
    EXPECT_EQ(index, next_line[sender]++) << "sender " << sender;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kSenders * kEach));

  const Ended ended = run_on_runtime(read_to_end(adapter, true));
  expect_well_formed(ended, adapter->epoch(), "concurrent");
  std::size_t responses = 0;
  for (const auto& item : ended.items) {
    if (const auto* r = item.output.get_if<PiOutput::Response>()) {
      EXPECT_TRUE(message_of_id.contains(r->envelope.id.value_or("")));
      ++responses;
    }
  }
  EXPECT_EQ(responses, static_cast<std::size_t>(kSenders * kEach));
}

// The `lines` ticks a fake numbered, in order, then Pi's exit with code 0.
void expect_every_tick_then_exit_0(const Ended& ended, std::size_t lines) {
  ASSERT_EQ(ended.items.size(), lines + 1);
  for (std::size_t i = 0; i < lines; ++i) {
    const auto* tick = ended.items[i].output.get_if<PiOutput::UnknownEvent>();
    ASSERT_NE(tick, nullptr) << i;
    ASSERT_EQ(tick->envelope.extra.at("n"), i + 1);
  }
  EXPECT_EQ(reason_of(ended), (ExitReason{ExitReason::Exited{0, true}}));
}

TEST(PiAdapter, APausedOwnerHoldsPiBackWithoutLosingOrReorderingAnything) {
  constexpr std::size_t kLines = 100'000;
  FakeProcess process(json{{"rpc",
                            {{"on_start",
                              {{{"numbered", {{"count", kLines}, {"type", "tick"}}}},
                               {{"log", {{"written", true}}}},
                               {{"exit", 0}}}}}}});
  auto adapter = process.start();
  const std::size_t capacity = process.config().event_capacity;
  const auto until = Clock::now() + 20s;
  while (adapter->events().size() < capacity && Clock::now() < until) std::this_thread::yield();
  // Paused: the output queue is full and stays at its bound, and the fake is held back.
  EXPECT_EQ(adapter->events().size(), capacity);
  for (const auto& record : process.fake().log()) EXPECT_FALSE(record.contains("written"));

  const Ended ended = run_on_runtime(read_to_end(adapter, false));
  expect_well_formed(ended, adapter->epoch(), "paused");
  expect_every_tick_then_exit_0(ended, kLines);
}

// Pi writes more than the queues between it and the owner hold and exits while the owner reads
// nothing. The rest waits in the pipe; the owner, far behind, still gets all of it however long
// after the exit it reads.
TEST(PiAdapter, AnOwnerThatReadsOnlyLongAfterPisExitStillGetsEverything) {
  // More than the queues hold, less than they and the pipe do.
  constexpr std::size_t kLines = 2'000;
  FakeProcess process(json{
      {"rpc",
       {{"on_start", {{{"numbered", {{"count", kLines}, {"type", "tick"}}}}, {{"exit", 0}}}}}}});
  ASSERT_LT(3 * process.config().event_capacity, kLines);
  auto adapter = process.start();
  const pid_t pid = process.await_log("pid")["pid"].get<pid_t>();
  ASSERT_TRUE(ends_within(pid, 20s));
  // Three times the half second output is still read after an exit when nothing more comes.
  std::this_thread::sleep_for(1500ms);

  const Ended ended = run_on_runtime(read_to_end(adapter, false));
  expect_well_formed(ended, adapter->epoch(), "read late");
  expect_every_tick_then_exit_0(ended, kLines);
}

// Until the supervisor waits for room in the output queue, which nobody reads: a full queue alone
// may be met between two runs, when a stop is taken by the loop anyway.
void await_output_full(PiAdapter& adapter) {
  const auto until = Clock::now() + 20s;
  while (adapter.events().waiting_senders() == 0) {
    if (Clock::now() > until) throw std::runtime_error("the supervisor never waited for room");
    std::this_thread::yield();
  }
}

TEST(PiAdapter, AStopReachesAStreamingPiWhileNobodyReadsItsOutput) {
  struct Case {
    const char* name;
    json rpc;     // how the fake takes the end of its input and SIGTERM
    bool killed;  // only the kill after the grace ends it
    ExitReason reason;
  };
  const Case cases[] = {
      {"Pi ends when its input ends", json::object(), false, ExitReason::Shutdown{0}},
      {"Pi ignores the end of its input and SIGTERM",
       {{"on_start", {{{"ignore_signal", 15}}}}, {"ignore_eof", true}},
       true,
       ExitReason::Shutdown{std::nullopt}},
  };
  for (const Case& c : cases) {
    json rpc = c.rpc;
    // Far more updates than the pipe and both queues hold: the stream only ends when the fake
    // sees its input end.
    rpc["commands"] = {
        {"prompt", {{{"response", json::object()}}, {{"answer_stream", {{"count", 100'000}}}}}}};
    FakeProcess process(json{{"rpc", rpc}});
    auto adapter = process.start();
    const pid_t pid = process.await_log("pid")["pid"].get<pid_t>();
    pi_protocol::Command prompt{std::nullopt, pi_protocol::Command::Prompt{"stream", {}, {}}};
    auto prompting = runtime::spawn(adapter->client().send(std::move(prompt)));
    await_output_full(*adapter);

    const auto asked = Clock::now();
    auto stopping = runtime::spawn(adapter->shutdown());
    // Seen by Pi while every item it wrote still waits to be read.
    const std::size_t streamed = process.await_log("streamed", 10s)["streamed"].get<std::size_t>();
    if (c.killed) {
      EXPECT_TRUE(ends_within(pid, 10s)) << c.name << ": never killed";
      EXPECT_GE(Clock::now() - asked, process.config().shutdown_grace)
          << c.name << ": killed before the grace was over";
    }
    EXPECT_EQ(adapter->events().size(), process.config().event_capacity) << c.name;

    const Ended ended = run_on_runtime(read_to_end(adapter, false));
    expect_well_formed(ended, adapter->epoch(), c.name);
    EXPECT_EQ(reason_of(ended), c.reason) << c.name;
    // Nothing was dropped: the response, message_start, every update written, the end.
    ASSERT_EQ(ended.items.size(), streamed + 3) << c.name;
    EXPECT_TRUE(ended.items.front().output.is<PiOutput::Response>()) << c.name;
    for (std::size_t i = 1; i + 1 < ended.items.size(); ++i) {
      ASSERT_TRUE(ended.items[i].output.is<PiOutput::Event>()) << c.name << " item " << i + 1;
    }
    auto stopped = run_on_runtime(stopping.join());
    ASSERT_TRUE(stopped) << c.name;
    EXPECT_TRUE(stopped->ok()) << c.name;
    auto response = run_on_runtime(prompting.join());
    ASSERT_TRUE(response && *response) << c.name;
  }
}

// However the supervisor ends Pi, Pi first gets SIGTERM, on which it ends the tools it started in
// groups and sessions of their own (nothing else can reach them), and SIGKILL only if it has not
// exited by the end of its grace. A Pi that goes on writing after the line that ends its stream
// still gets there: its output is read until it has ended, so no write to a closed pipe ends it
// first (its SIGPIPE is at its default, as Pi's is).
TEST(PiAdapter, PiGetsSIGTERMBeforeAnyKillAndEndsItsOwnTools) {
  struct Case {
    const char* name;
    bool shutdown;  // ended by a shutdown request, else by a line that is not UTF-8
    bool deaf;      // Pi ignores SIGTERM: only the kill ends it
    bool floods;    // after its bad line Pi writes on at full speed
  };
  const Case cases[] = {
      {"a stop of a Pi that ignores the end of its input", true, false, false},
      {"a stop of a Pi deaf to SIGTERM", true, true, false},
      {"a line that is not UTF-8", false, false, false},
      {"the same from a Pi deaf to SIGTERM", false, true, false},
      {"a line that is not UTF-8, then more at full speed", false, false, true},
      {"the same at full speed from a Pi deaf to SIGTERM", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir gates;
    const auto bad_line_gate = gates.path() / "write-the-bad-line";
    // Pi's handler runs on a later turn of its event loop: a write that fails meanwhile ends it
    // before it has ended its tools.
    const json on_signal = c.deaf ? json{{"ignore_signal", SIGTERM}}
                                  : json{{"end_tools_on_signal", true}, {"handler_ms", 50}};
    json on_start = json::array({on_signal,
                                 {{"detached", "group"}},
                                 {{"detached", "session"}},
                                 {{"log", {{"tools_up", true}}}},
                                 kReady});
    if (!c.shutdown) {
      // Released once the clock runs, so the time to the kill is measured from before the line.
      on_start.push_back(json{{"wait_file", bad_line_gate.string()}});
      on_start.push_back(json{{"raw_hex", "ff fe 0a"}});
      if (c.floods) on_start.push_back(json{{"flood", {{"type", "agent_start"}}}});
    }
    FakeProcess process(json{{"rpc", {{"on_start", on_start}, {"ignore_eof", true}}}});
    // The real grace: after a protocol failure Pi has half of it, a second, from SIGTERM to the
    // kill; after a stop, SIGTERM comes when half of it is over and the kill at its end.
    const auto grace = process.config().shutdown_grace;
    auto adapter = process.start();
    const json started = process.await_log("pid");
    const pid_t pid = started["pid"].get<pid_t>();
    EXPECT_EQ(started["sigpipe"], "default");
    (void)process.await_log("tools_up");
    std::vector<pid_t> tools;
    for (const auto& r : process.fake().log()) {
      if (r.contains("detached")) tools.push_back(r.at("detached").get<pid_t>());
    }
    ASSERT_EQ(tools.size(), 2u);
    const auto start = Clock::now();
    std::ofstream(bad_line_gate).close();
    const Ended ended = run_on_runtime(read_to_end(adapter, c.shutdown));
    const auto took = Clock::now() - start;
    expect_well_formed(ended, adapter->epoch(), c.name);
    EXPECT_TRUE(ends_within(pid, 10s)) << "Pi is left";
    if (!c.shutdown) {
      // Nothing Pi wrote after its bad line reached the stream.
      ASSERT_GE(ended.items.size(), 2u);
      const auto* error =
          ended.items[ended.items.size() - 2].output.get_if<PiOutput::ProtocolError>();
      ASSERT_NE(error, nullptr) << "the terminal error is not the last item before the exit";
      EXPECT_TRUE(error->terminal);
      EXPECT_TRUE(reason_of(ended).is<ExitReason::ProtocolFailed>()) << describe(reason_of(ended));
    }
    if (c.deaf) {
      // Only the kill ends a deaf Pi, which nothing can bring forward.
      EXPECT_GE(took, c.shutdown ? grace : grace / 2) << "ended before the kill was due";
      for (pid_t tool : tools) ::kill(-tool, SIGKILL);  // nobody ended them: Pi could not
    } else {
      const json signalled = process.await_log("signal", 10s);
      EXPECT_EQ(signalled.at("signal"), SIGTERM);
      EXPECT_EQ(signalled.at("sender"), runtime::child_keeper_pid().value_or(-1));
      if (c.shutdown) {
        EXPECT_GE(took, grace / 2) << "signalled before half the grace had passed";
      }
      for (pid_t tool : tools) {
        EXPECT_TRUE(ends_within(tool, 10s)) << "Pi did not end its tool " << tool;
      }
      int ended_by_pi = 0;
      for (const auto& r : process.fake().log()) {
        if (r.contains("tool_ended") && r.at("sender") == pid) ++ended_by_pi;
      }
      EXPECT_EQ(ended_by_pi, 2);
    }
  }
}

TEST(PiAdapter, DroppingTheAdapterKillsPiAndItsGroupWithoutALastItem) {
  FakeProcess process(json{{"rpc",
                            {{"on_start", {{{"grandchild", true}}, kReady}},
                             {"commands", {{"*", json::array()}}},
                             {"ignore_eof", true}}}});
  auto adapter = process.start();
  auto sending = runtime::spawn(adapter->client().send(get_state()));
  (void)process.await_log("received");
  const pid_t pid = process.await_log("pid")["pid"].get<pid_t>();
  const pid_t grandchild = process.grandchild();
  OutputQueue::Receiver events = std::move(adapter->events());
  adapter.reset();

  std::vector<SequencedOutput> items;
  run_on_runtime([](OutputQueue::Receiver rx,
                    std::vector<SequencedOutput>* out) -> boost::asio::awaitable<void> {
    while (auto item = co_await rx.recv()) out->push_back(std::move(*item));
  }(std::move(events), &items));
  for (const auto& item : items) EXPECT_FALSE(item.output.is<PiOutput::ProcessExited>());

  auto response = run_on_runtime(sending.join());
  ASSERT_TRUE(response && !*response);
  const auto* failed = response->error().get_if<AdapterError::Request>();
  ASSERT_NE(failed, nullptr) << describe(response->error());
  EXPECT_EQ(failed->error, RequestError::Dropped{});

  EXPECT_TRUE(ends_within(grandchild, 5s)) << "the grandchild outlived the adapter";
  // Reaped by the runtime once the exit is seen: no zombie is left.
  siginfo_t info{};
  int rc = 0;
  for (int i = 0; i < 2500; ++i) {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == -1) break;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace zuvo::pi_adapter
