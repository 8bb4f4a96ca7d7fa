// Throughput of the JSON-lines decoder against parsing the same lines with
// nlohmann alone, on a stream shaped like Pi's output (assistant text deltas in
// Chinese and English, tool events, responses), fed in 8,192-byte chunks as the
// standard-output reader does. The goal is a ratio of at least 0.95: framing and
// classification may cost at most a twentieth on top of the raw parse (the
// separate UTF-8 pass runs only for lines the parser refuses). Run with
// --stream-bytes=N to change the stream size (64 MiB by default).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ratio_reporter.hpp"

#include "zuvo/core/json_writer.hpp"
#include "zuvo/pi_protocol/jsonl_decoder.hpp"

namespace {

using zuvo::pi_protocol::JsonlDecoder;

constexpr std::size_t kChunkSize = 8192;
std::size_t g_stream_bytes = 64u << 20;

// Small deterministic generator so every run sees the same stream.
struct Rng {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

std::string json_string(std::string_view text) {
  std::string out;
  (void)zuvo::core::append_json_string(text, out);
  return out;
}

const char* const kEnglish[] = {"The ",     "function ", "returns ", "a ",     "value ",
                                "when ",    "the ",      "input ",   "is ",    "valid. ",
                                "Let me ",  "check ",    "the ",     "tests ", "first.\n",
                                "```cpp\n", "int x = ",  "42;\n",    "```\n",  "\"quoted\" "};
const char* const kChinese[] = {"我们",   "先看",   "一下",   "这个",     "函数",
                                "的实现", "，然后", "再运行", "测试。\n", "文件",
                                "已经",   "更新",   "完成",   "：",       "没有发现问题。"};

std::string delta(Rng& rng) {
  std::string text;
  const std::size_t words = 1 + rng.below(6);
  for (std::size_t i = 0; i < words; ++i) {
    if (rng.below(2) == 0) {
      text += kEnglish[rng.below(std::size(kEnglish))];
    } else {
      text += kChinese[rng.below(std::size(kChinese))];
    }
  }
  return text;
}

// A stream of complete lines of about `bytes` bytes. Message updates carry the
// partial message so far, as Pi sends it, so lines grow along a message.
std::string make_stream(std::size_t bytes) {
  Rng rng;
  std::string stream;
  stream.reserve(bytes + 65536);
  std::string message_so_far;
  std::uint64_t request = 0;
  while (stream.size() < bytes) {
    const std::size_t pick = rng.below(100);
    if (pick < 80) {
      const std::string d = delta(rng);
      message_so_far += d;
      if (message_so_far.size() > 6000) message_so_far.clear();
      stream +=
          R"({"type":"message_update","assistantMessageEvent":{"type":"text_delta","contentIndex":0,"delta":)" +
          json_string(d) + R"(},"message":{"role":"assistant","content":[{"type":"text","text":)" +
          json_string(message_so_far) +
          R"(}],"api":"messages","provider":"example","model":"model-large","usage":{"input":1834,"output":)" +
          std::to_string(message_so_far.size() / 3) +
          R"(,"cacheRead":0,"cacheWrite":0,"totalTokens":2200,"cost":{"input":0.0055,"output":0.0012,"total":0.0067}},"stopReason":"stop","timestamp":1733990400123}})";
    } else if (pick < 88) {
      stream +=
          R"({"type":"tool_execution_start","toolCallId":"call_)" +
          std::to_string(rng.next() % 100000) +
          R"(","toolName":"bash","args":{"command":"ls -la src/ && grep -rn \"TODO\" src | head -20","timeout":120}})";
    } else if (pick < 94) {
      stream +=
          R"({"type":"tool_execution_update","toolCallId":"call_1","toolName":"read","partialResult":{"content":[{"type":"text","text":)" +
          json_string("src/main.cpp:12: // 处理输入\nsrc/util.cpp:40: return value;\n" +
                      delta(rng)) +
          R"(}],"details":{"lines":2}}})";
    } else if (pick < 97) {
      stream +=
          R"({"type":"tool_execution_end","toolCallId":"call_1","toolName":"edit","result":{"content":[{"type":"text","text":"Successfully replaced text in src/main.cpp."}]},"isError":false})";
    } else {
      stream +=
          R"({"type":"response","id":"0190b6e4-7c3a-7d2e-9f41-)" +
          std::to_string(100000000000 + ++request) +
          R"(","command":"get_state","success":true,"data":{"model":{"provider":"example","id":"model-large"},"thinkingLevel":"medium","isStreaming":true,"sessionFile":"/home/u/.pi/sessions/a.jsonl","messageCount":42}})";
    }
    stream += '\n';
  }
  return stream;
}

const std::string& stream() {
  static const std::string s = make_stream(g_stream_bytes);
  return s;
}

std::size_t longest_line(std::string_view s) {
  std::size_t longest = 0, start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      longest = std::max(longest, i - start);
      start = i + 1;
    }
  }
  return longest;
}

// Baseline: nlohmann's own parser on every line, lines found in place.
void BM_RawNlohmannParse(benchmark::State& state) {
  const std::string& s = stream();
  std::size_t values = 0;
  for (auto _ : state) {
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      auto v = nlohmann::json::parse(p, nl, nullptr, false);
      values += v.is_object();
      benchmark::DoNotOptimize(v);
      p = nl + 1;
    }
  }
  benchmark::DoNotOptimize(values);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}

void BM_JsonlDecoder(benchmark::State& state) {
  const std::string& s = stream();
  std::size_t messages = 0;
  std::size_t peak_buffer = 0;
  for (auto _ : state) {
    JsonlDecoder decoder(16u << 20);
    for (std::size_t pos = 0; pos < s.size(); pos += kChunkSize) {
      auto frames = decoder.push(std::string_view(s).substr(pos, kChunkSize));
      if (!frames) {
        state.SkipWithError("framing error");
        return;
      }
      for (const auto& f : *frames) messages += f.ok();
      peak_buffer = std::max(peak_buffer, decoder.buffered_len());
    }
  }
  benchmark::DoNotOptimize(messages);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
  state.counters["peak_buffer_bytes"] = static_cast<double>(peak_buffer);
  state.counters["longest_line_bytes"] = static_cast<double>(longest_line(s));
}

BENCHMARK(BM_RawNlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonlDecoder)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zuvo::bench::take_count_flag(argc, argv, "--stream-bytes=", g_stream_bytes);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("stream: %zu bytes in %zu-byte chunks\n", stream().size(), kChunkSize);
  zuvo::bench::RatioReporter reporter("bytes_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("framing_decoder", "BM_JsonlDecoder", "BM_RawNlohmannParse", ">= 0.95");
  benchmark::Shutdown();
  return 0;
}
