/*
 * Checks JsonlDecoder, which splits pushed byte chunks at line feeds, checks each line against a
 * byte limit and turns each complete line into a DecodedFrame. A DecodedFrame holds either a
 * classified message or a per-line error. Bytes after the last line feed stay buffered for the
 * next push, and buffered_len reports how many there are. Per-line errors such as bad JSON, bad
 * UTF-8 or a wrong envelope shape are reported in order and decoding continues. Going over the
 * limit instead fails the whole push and leaves the decoder in a failed state that refuses every
 * later push.
 */
#include "zuvo/pi_protocol/jsonl_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuvo::pi_protocol {
namespace {

// "msg:" and the written-back record, or "err:" and the frame error's text.
std::string describe(const DecodedFrame& frame) {
  // A decoded message is written back through write_json, so the expected texts follow its
  // canonical member order, not the input's order.
  if (frame.ok()) return "msg:" + write_json(*frame).value();
  return "err:" + frame.error().message();
}

// Every entry of one push, or "framing:" and the stream error's text.
std::vector<std::string> push(JsonlDecoder& decoder, std::string_view chunk) {
  auto result = decoder.push(chunk);
  // A framing error replaces the whole push result, so frames decoded earlier in the same chunk
  // are not returned.
  if (!result) return {"framing:" + result.error().message()};
  std::vector<std::string> out;
  for (const auto& frame : *result) out.push_back(describe(frame));
  return out;
}

using Lines = std::vector<std::string>;

// Buffered bytes are counted exactly. The two partial chunks hold 15 bytes, {"type": (8) plus
// "agent_ (7), and a terminated line leaves nothing buffered.
TEST(JsonlDecoder, SplitsLinesAcrossAndWithinChunks) {
  JsonlDecoder d(1024);
  EXPECT_EQ(push(d, R"({"type":)"), Lines{});
  EXPECT_EQ(push(d, R"("agent_)"), Lines{});
  EXPECT_EQ(d.buffered_len(), 15u);
  EXPECT_EQ(push(d, "start\"}\n"), Lines{R"(msg:{"type":"agent_start"})"});
  EXPECT_EQ(d.buffered_len(), 0u);

  EXPECT_EQ(push(d, "{\"type\":\"a\"}\n{\"type\":\"b\"}\n{\"type\""),
            (Lines{R"(msg:{"type":"a"})", R"(msg:{"type":"b"})"}));
  // A line feed at the very start of a chunk ends the buffered line.
  EXPECT_EQ(push(d, ":\"c\"}"), Lines{});
  EXPECT_EQ(push(d, "\n"), Lines{R"(msg:{"type":"c"})"});
  // An empty push adds nothing to the buffer and emits nothing.
  EXPECT_EQ(push(d, ""), Lines{});
}

// Each line is pushed alone, with a line feed appended. One trailing CR is removed before parsing,
// but a second CR stays and is read as JSON whitespace. Empty, blank, BOM-prefixed, NUL-carrying
// and 128-deep inputs are JSON errors, while depth 127 is accepted.
TEST(JsonlDecoder, PerLineResultsWithExactTexts) {
  const struct {
    const char* name;
    std::string line;
    std::string result;
  } cases[] = {
      {"event", R"({"type":"agent_start"})", R"(msg:{"type":"agent_start"})"},
      {"crlf", "{\"type\":\"agent_start\"}\r", R"(msg:{"type":"agent_start"})"},
      {"second_cr_stays_as_white_space", "{\"type\":\"x\"}\r\r", R"(msg:{"type":"x"})"},
      {"empty_line", "", "err:frame is not valid JSON: "},
      {"cr_only", "\r", "err:frame is not valid JSON: "},
      {"blank_line", " \t ", "err:frame is not valid JSON: "},
      {"not_an_object", "[1,2]", "err:frame JSON must be an object"},
      {"missing_type", R"({"kind":"x"})", "err:frame JSON object is missing the `type` field"},
      {"type_not_string", R"({"type":1})", "err:frame JSON `type` field must be a string"},
      {"garbage_after_object", R"({"type":"x"} garbage)", "err:frame is not valid JSON: "},
      {"invalid_shape", R"({"type":"response","success":true})",
       "err:frame envelope has an invalid shape: missing member `command`"},
      {"invalid_utf8", "{\"ty\xFFpe\":1}",
       "err:frame is not valid UTF-8: invalid byte sequence of length 1 at index 4"},
      {"ends_inside_sequence", "{\"type\":\"\xE4\xBD",
       "err:frame is not valid UTF-8: input ends inside a byte sequence that starts at index 9"},
      // Well-formed JSON around ill-formed UTF-8 in a string value: still a UTF-8 failure.
      {"surrogate_in_value", "{\"type\":\"\xED\xA0\x80\"}",
       "err:frame is not valid UTF-8: invalid byte sequence of length 1 at index 9"},
      {"overlong_in_value", "{\"type\":\"\xC0\xAF\"}",
       "err:frame is not valid UTF-8: invalid byte sequence of length 1 at index 9"},
      {"overlong_three_bytes_in_value", "{\"type\":\"\xE0\x80\xAF\"}",
       "err:frame is not valid UTF-8: invalid byte sequence of length 1 at index 9"},
      {"above_u10ffff_in_value", "{\"type\":\"\xF4\x90\x80\x80\"}",
       "err:frame is not valid UTF-8: invalid byte sequence of length 1 at index 9"},
      {"cut_sequence_in_value", "{\"type\":\"\xE4\xBD\"}",
       "err:frame is not valid UTF-8: invalid byte sequence of length 2 at index 9"},
      // Both faults: the UTF-8 one is reported.
      {"invalid_utf8_and_invalid_json", "{\"type\":\"\xFF\",}",
       "err:frame is not valid UTF-8: invalid byte sequence of length 1 at index 9"},
      {"bom", "\xEF\xBB\xBF{\"type\":\"x\"}", "err:frame is not valid JSON: "},
      {"nul", std::string("{\"type\":\"x\"}\0", 13), "err:frame is not valid JSON: "},
      {"depth_127", "{\"type\":\"x\",\"v\":" + std::string(126, '[') + std::string(126, ']') + "}",
       "msg:{\"type\":\"x\",\"v\":" + std::string(126, '[') + std::string(126, ']') + "}"},
      {"depth_128", "{\"type\":\"x\",\"v\":" + std::string(127, '[') + std::string(127, ']') + "}",
       "err:frame is not valid JSON: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh decoder per case keeps one case's buffered bytes or failed state from affecting the
    // next.
    JsonlDecoder d(4096);
    const auto out = push(d, c.line + "\n");
    ASSERT_EQ(out.size(), 1u);
    // Reader descriptions after the fixed prefix are free text; compare the prefix.
    EXPECT_EQ(out[0].substr(0, c.result.size()), c.result);
    // Successful results are compared in full; error texts only up to their expected prefix.
    if (c.result.starts_with("msg:")) {
      EXPECT_EQ(out[0], c.result);
    }
  }
}

TEST(JsonlDecoder, EmptyLineReportsEndOfInputOnLineOne) {
  JsonlDecoder d(16);
  const auto out = push(d, "\n");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("line 1, column"), std::string::npos) << out[0];
  EXPECT_NE(out[0].find("end of input"), std::string::npos) << out[0];
}

// Each bad line gets its own result and the good line after them still decodes. failed() stays
// false because neither error was a framing error.
TEST(JsonlDecoder, PerLineErrorsDoNotStopTheStream) {
  JsonlDecoder d(64);
  EXPECT_EQ(push(d, "x\n\xFF\n{\"type\":\"ok\"}\n"),
            (Lines{"err:frame is not valid JSON: parse error at line 1, column 1: syntax error "
                   "while parsing value - invalid literal; last read: 'x'",
                   "err:frame is not valid UTF-8: invalid byte sequence of length 1 at index 0",
                   R"(msg:{"type":"ok"})"}));
  EXPECT_FALSE(d.failed());
}

// The limit applies to the line without its line feed and without one trailing CR, so 10 bytes
// plus CRLF passes. A line that is already too long reports a size that includes the CR, e.g. 10
// bytes plus a space and a CR reports 12. A trailing CR with no line feed yet is held without
// refusal, because it may still be the one that gets stripped.
TEST(JsonlDecoder, SizeLimitBoundaries) {
  // With a maximum of 10: {"type":1} is exactly 10 bytes.
  const std::string ten = R"({"type":1})";
  const std::string too_large_11 =
      "framing:frame exceeds the configured 10-byte limit (observed 11 bytes)";
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    Lines last_push;
  } cases[] = {
      {"exactly_limit", {ten + "\n"}, {"err:frame JSON `type` field must be a string"}},
      {"limit_plus_cr", {ten + "\r\n"}, {"err:frame JSON `type` field must be a string"}},
      {"limit_plus_cr_waiting", {ten + "\r"}, {}},
      {"limit_plus_cr_then_lf",
       {ten + "\r", "\n"},
       {"err:frame JSON `type` field must be a string"}},
      {"limit_plus_one", {ten + " \n"}, {too_large_11}},
      {"partial_over_limit_fails_at_once", {ten + " "}, {too_large_11}},
      {"partial_over_limit_across_chunks", {"{\"type\"", ":1} "}, {too_large_11}},
      {"limit_plus_cr_then_more",
       {ten + "\r", "x"},
       {"framing:frame exceeds the configured 10-byte limit (observed 12 bytes)"}},
      {"limit_plus_two_ending_cr",
       {ten + " \r\n"},
       {"framing:frame exceeds the configured 10-byte limit (observed 12 bytes)"}},
      // The good first line of the chunk is not delivered.
      {"good_line_then_oversized_line_in_one_chunk",
       {ten + "\n" + ten + "xx\n"},
       {"framing:frame exceeds the configured 10-byte limit (observed 12 bytes)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the last push is compared. A framing error in an earlier push would still show, because
    // the last push would then return the failed-state refusal.
    JsonlDecoder d(10);
    Lines last;
    for (const auto& chunk : c.chunks) last = push(d, chunk);
    EXPECT_EQ(last, c.last_push);
  }
}

TEST(JsonlDecoder, FailedStateRefusesEverythingAfterAFramingError) {
  JsonlDecoder d(10);
  // {"type":"a"} is 12 bytes, over the limit of 10.
  EXPECT_EQ(push(d, "{\"type\":\"a\"}\n"),
            Lines{"framing:frame exceeds the configured 10-byte limit (observed 12 bytes)"});
  EXPECT_TRUE(d.failed());
  EXPECT_EQ(d.buffered_len(), 0u);
  for (const std::string_view chunk : {"", "\n", "{\"type\":1}\n"}) {
    EXPECT_EQ(push(d, chunk),
              Lines{"framing:decoder is in the failed state after a framing error"});
  }
}

// The observed size is buffered plus new bytes: 8 + 1048576 = 1048584. The limit check comes
// before the chunk is appended, and the buffer is then cleared, so it ends empty.
TEST(JsonlDecoder, OversizedPartialLineIsRefusedBeforeItIsBuffered) {
  JsonlDecoder d(8);
  EXPECT_EQ(push(d, "12345678"), Lines{});
  EXPECT_EQ(d.buffered_len(), 8u);
  EXPECT_EQ(push(d, std::string(1 << 20, 'x')),
            Lines{"framing:frame exceeds the configured 8-byte limit (observed 1048584 bytes)"});
  EXPECT_EQ(d.buffered_len(), 0u);
}

// The partial {"a after the line feed is 3 buffered bytes and yields no frame, not even an error.
TEST(JsonlDecoder, UnterminatedBytesAreCountedNeverDecoded) {
  JsonlDecoder d(1024);
  EXPECT_EQ(push(d, "{\"type\":\"x\"}\n{\"a"), Lines{R"(msg:{"type":"x"})"});
  EXPECT_EQ(d.buffered_len(), 3u);
}

// Splits the stream into three chunks at every first cut and at every seventh second cut after it.
// Each split must give the same results and the same leftover as one push of the whole stream. The
// stream has seven lines, the last unterminated, so six results are expected. Cuts can fall inside
// CRLF, inside a multi-byte character or inside the invalid bytes.
TEST(JsonlDecoder, EverySplitPositionGivesTheSameResults) {
  const std::string stream =
      "{\"type\":\"message_update\",\"delta\":\"你好, world\"}\r\n"
      "\n"
      "{\"type\":\"response\",\"id\":\"r1\",\"command\":\"prompt\",\"success\":true}\n"
      "{\"type\":1}\n"
      "\xFF\xFE\n"
      "{\"type\":\"extension_ui_request\",\"id\":\"u\",\"method\":\"confirm\"}\n"
      "{\"type\":\"tail\"";
  JsonlDecoder whole(4096);
  const Lines expected = push(whole, stream);
  ASSERT_EQ(expected.size(), 6u);
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    // A step of 7 reduces the number of pairs, while the outer loop still tries every first cut.
    for (std::size_t cut2 = cut; cut2 <= stream.size(); cut2 += 7) {
      JsonlDecoder d(4096);
      Lines got = push(d, std::string_view(stream).substr(0, cut));
      for (auto& line : push(d, std::string_view(stream).substr(cut, cut2 - cut))) {
        got.push_back(std::move(line));
      }
      for (auto& line : push(d, std::string_view(stream).substr(cut2)))
        got.push_back(std::move(line));
      ASSERT_EQ(got, expected) << "cut at " << cut << " and " << cut2;
      ASSERT_EQ(d.buffered_len(), whole.buffered_len());
    }
  }
}

}  // namespace
}  // namespace zuvo::pi_protocol
