// The framing decoder on any byte stream cut into any chunks gives the same
// lines as decoding each line of the whole stream on its own: chunk borders
// never split, join, drop or repeat a line, and an oversized line fails the
// stream however it arrives.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "zuvo/pi_protocol/jsonl_decoder.hpp"

namespace {

using zuvo::pi_protocol::DecodedFrame;
using zuvo::pi_protocol::JsonlDecoder;

std::string describe(const DecodedFrame& frame) {
  if (!frame) return "error: " + frame.error().message();
  auto written = zuvo::pi_protocol::write_json(*frame);
  // A decoded line was valid UTF-8, so writing it back cannot fail.
  ZUVO_FUZZ_CHECK(written.ok());
  return "line: " + *written;
}

bool too_large(std::string_view line, std::size_t max) {
  return line.size() > max + 1 || (line.size() == max + 1 && line.back() != '\r');
}

struct Expected {
  std::vector<std::string> lines;  // up to the first oversized line
  bool fails = false;
  std::size_t buffered = 0;
};

Expected decode_line_by_line(std::string_view stream, std::size_t max) {
  Expected out;
  std::size_t start = 0;
  while (start <= stream.size()) {
    const std::size_t end = stream.find('\n', start);
    std::string_view line =
        stream.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (too_large(line, max)) {
      out.fails = true;
      return out;
    }
    if (end == std::string_view::npos) {
      out.buffered = line.size();
      return out;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.lines.push_back(describe(zuvo::pi_protocol::decode_frame(line)));
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::size_t max = provider.ConsumeIntegralInRange<std::size_t>(1, 256);
  std::vector<std::size_t> cuts;
  for (int i = provider.ConsumeIntegralInRange<int>(0, 16); i > 0; --i)
    cuts.push_back(provider.ConsumeIntegralInRange<std::size_t>(0, 48));
  const std::string stream = provider.ConsumeRemainingBytesAsString();

  const Expected expected = decode_line_by_line(stream, max);

  JsonlDecoder decoder(max);
  std::vector<std::string> got;
  bool failed = false;
  std::size_t at = 0;
  std::size_t next_cut = 0;
  while (at < stream.size() || next_cut == 0) {
    const std::size_t len = next_cut < cuts.size() ? cuts[next_cut] : stream.size() - at;
    ++next_cut;
    auto pushed = decoder.push(std::string_view(stream).substr(at, len));
    at += std::min(len, stream.size() - at);
    if (!pushed) {
      failed = true;
      // After the failure every chunk is refused, however small.
      ZUVO_FUZZ_CHECK(!decoder.push("{}\n").ok());
      break;
    }
    for (const DecodedFrame& frame : *pushed) got.push_back(describe(frame));
  }

  ZUVO_FUZZ_CHECK(failed == expected.fails);
  if (failed) {
    // Lines before the oversized one may be dropped with the chunk that held
    // it, but never invented or reordered.
    ZUVO_FUZZ_CHECK(got.size() <= expected.lines.size());
    for (std::size_t i = 0; i < got.size(); ++i) ZUVO_FUZZ_CHECK(got[i] == expected.lines[i]);
  } else {
    ZUVO_FUZZ_CHECK(got == expected.lines);
    ZUVO_FUZZ_CHECK(decoder.buffered_len() == expected.buffered);
  }
  return 0;
}
