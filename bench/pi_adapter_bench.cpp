// Items per second through the Pi process adapter, from the fake pi's standard output to a
// consumer of the output queue, against the JSON-lines decoder alone on the same bytes in the
// same run. The adapter adds a pipe, the reader, the supervisor's numbering and two bounded
// queues with their task switches; the goal is a ratio of at least 0.5. Run with --lines=N to
// change how many event lines the fake writes (200,000 by default).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fake_programs.hpp"
#include "ratio_reporter.hpp"

#include "zuvo/pi_adapter/pi_adapter.hpp"
#include "zuvo/pi_protocol/jsonl_decoder.hpp"
#include "zuvo/runtime/runtime.hpp"
#include "zuvo/runtime/task.hpp"

namespace {

namespace fs = std::filesystem;
using zuvo::pi_adapter::PiAdapter;
using zuvo::pi_adapter::PiOutput;

constexpr std::size_t kChunkSize = 8192;
std::size_t g_lines = 200'000;

// A streamed assistant text delta, as Pi writes most of its lines.
const std::string kLine =
    R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","contentIndex":0,"delta":"先看一下这个函数的实现, then run the tests. "},"message":{"role":"assistant","content":[{"type":"text","text":"我们先看一下这个函数的实现，然后再运行测试。The function returns a value when the input is valid."}],"api":"messages","provider":"example","model":"model-large","usage":{"input":1834,"output":120,"cacheRead":0,"cacheWrite":0,"totalTokens":2200,"cost":{"input":0.0055,"output":0.0012,"total":0.0067}},"stopReason":"stop","timestamp":1733990400123}})"
    "\n";

// A scratch folder holding the fake's scenario and serving as Pi's workspace.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "zuvo-adapter-bench-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    const nlohmann::json scenario = {
        {"rpc",
         {{"on_start",
           {{{"repeat", {{"stream", "stdout"}, {"text", kLine}, {"count", g_lines}}}},
            {{"exit", 0}}}}}}};
    std::ofstream(dir_ / "scenario.json") << scenario.dump();
    ::setenv("ZUVO_FAKE_PI_SCENARIO", (dir_ / "scenario.json").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

// Runs `work` on `executor` and waits for its result.
template <class T>
T block_on(zuvo::runtime::Executor executor, boost::asio::awaitable<T> work) {
  auto task = zuvo::runtime::spawn_on(executor, std::move(work));
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  zuvo::runtime::spawn_detached(
      [](zuvo::runtime::Task<T> t,
         std::shared_ptr<std::promise<T>> p) -> boost::asio::awaitable<void> {
        auto joined = co_await t.join();
        p->set_value(joined ? std::move(*joined) : T{});
      }(std::move(task), promise));
  return future.get();
}

// Takes every item until the queue ends; gives how many lines of Pi came through.
boost::asio::awaitable<std::size_t> consume(std::shared_ptr<PiAdapter> adapter) {
  std::size_t lines = 0;
  while (auto item = co_await adapter->events().recv()) {
    lines += item->output.is<PiOutput::Event>();
    benchmark::DoNotOptimize(item->sequence);
  }
  co_return lines;
}

void BM_DecoderAlone(benchmark::State& state) {
  std::string stream;
  stream.reserve(kLine.size() * g_lines);
  for (std::size_t i = 0; i < g_lines; ++i) stream += kLine;
  std::size_t messages = 0;
  for (auto _ : state) {
    zuvo::pi_protocol::JsonlDecoder decoder(16u << 20);
    for (std::size_t pos = 0; pos < stream.size(); pos += kChunkSize) {
      auto frames = decoder.push(std::string_view(stream).substr(pos, kChunkSize));
      if (!frames) {
        state.SkipWithError("framing error");
        return;
      }
      for (const auto& f : *frames) messages += f.ok();
    }
  }
  benchmark::DoNotOptimize(messages);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_lines));
}

void BM_ThroughAdapter(benchmark::State& state) {
  zuvo::pi_adapter::PiLaunchConfig config;
  config.executable = ZUVO_FAKE_PI;
  config.workspace = scratch().dir();
  for (auto _ : state) {
    auto started = PiAdapter::start(config);
    if (!started) {
      state.SkipWithError("the fake pi did not start");
      return;
    }
    auto adapter = std::make_shared<PiAdapter>(std::move(*started));
    // The consumer reads on the adapter's strand, as the host's output pump does.
    if (block_on(adapter->executor(), consume(adapter)) != g_lines) {
      state.SkipWithError("lines were lost");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * g_lines));
}

// Both in wall time: the adapter works on the runtime's threads while this one waits.
BENCHMARK(BM_DecoderAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughAdapter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  zuvo::bench::take_count_flag(argc, argv, "--lines=", g_lines);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)scratch();
  std::printf("%zu event lines of %zu bytes\n", g_lines, kLine.size());
  zuvo::bench::RatioReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const auto rate = reporter.rate("BM_ThroughAdapter")) {
    std::printf("adapter: %.0f items/s (wall time)\n", *rate);
  }
  reporter.print_ratio("adapter_stream", "BM_ThroughAdapter", "BM_DecoderAlone", ">= 0.5");
  benchmark::Shutdown();
  return 0;
}
