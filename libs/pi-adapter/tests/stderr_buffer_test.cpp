/*
 * These tests check redaction and limiting of Pi's standard error in two forms: the one-shot
 * redact_and_limit, and StderrBuffer, which is fed by push, read by snapshot and ended by finish.
 * The table fixes the rules: suspicious lines are replaced, invalid bytes are replaced, the text
 * is cut at the byte limit on a character boundary, and over-long lines are replaced. A random
 * test then requires that any split of the same bytes into pushes gives exactly the snapshot
 * redact_and_limit gives for the whole input.
 */
#include "zuvo/pi_adapter/stderr_buffer.hpp"

#include <gtest/gtest.h>

#include <random>

#include "zuvo/core/utf8.hpp"

namespace zuvo::pi_adapter {
namespace {

// A line containing a keyword anywhere, even inside a longer word, becomes the marker but keeps
// its line end. A cut sets truncated, and nothing more is added after a cut. A line longer than
// kStderrOverlongLine becomes the marker plus a line feed, truncated is set, and the rest of that
// line is skipped up to its line end.
TEST(RedactAndLimit, Table) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t limit;
    std::string text;
    bool truncated;
  };
  const std::string e_acute = "\xC3\xA9";
  std::string five_e;
  for (int i = 0; i < 5; ++i) five_e += e_acute;
  // A line of exactly this length is kept; one more byte turns it into the marker.
  const std::string exact_line(kStderrOverlongLine, 'x');
  // Worked case: five two-byte characters make 10 bytes. At limit 10 all of them fit but the line
  // feed is cut. At limit 9 only 8 bytes are kept, because the fifth character would need bytes 9
  // and 10.
  const Case cases[] = {
      {"empty", "", 100, "", false},
      {"authorization header with line end", "Authorization: Bearer abc\n", 100, "[REDACTED]\n",
       false},
      {"api key without line end", "API_KEY=sk-123", 100, "[REDACTED]", false},
      {"keyword as a substring", "tokenizer loaded\n", 100, "[REDACTED]\n", false},
      {"harmless line", "hello\n", 100, "hello\n", false},
      {"only the suspicious line", "a\nmy Password\nb\n", 100, "a\n[REDACTED]\nb\n", false},
      {"every keyword", "x-api-key\napikey\nSECRET\napi_key\n", 100,
       "[REDACTED]\n[REDACTED]\n[REDACTED]\n[REDACTED]\n", false},
      // An accented capital is not lower-cased, so "TÖKEN" does not match "token".
      {"capital outside A to Z", "T\xC3\x96KEN\n", 100, "T\xC3\x96KEN\n", false},
      {"invalid byte", "\xFF\n", 100, "\xEF\xBF\xBD\n", false},
      {"cut at the limit", "abcdefghijkl\n", 10, "abcdefghij", true},
      {"nothing after a full text", "abcdefghijkl\nmore\n", 10, "abcdefghij", true},
      {"two-byte characters within ten", five_e + "\n", 10, five_e, true},
      {"never a split character", five_e + "\n", 9, five_e.substr(0, 8), true},
      {"line of exactly the over-long size", exact_line + "\n", 100000, exact_line + "\n", false},
      {"over-long line without line end", std::string(kStderrOverlongLine + 1, 'x'), 100000,
       "[REDACTED]\n", true},
      {"rest of an over-long line dropped",
       std::string(kStderrOverlongLine + 50, 'x') + "tail\nnext\n", 100000, "[REDACTED]\nnext\n",
       true},
      {"marker cut at a small limit", std::string(kStderrOverlongLine + 1, 'x'), 5, "[REDA", true},
  };
  for (const auto& c : cases) {
    const StderrSnapshot snap = redact_and_limit(c.input, c.limit);
    EXPECT_EQ(snap.text, c.text) << c.name;
    EXPECT_EQ(snap.truncated, c.truncated) << c.name;
  }
}

// A snapshot shows the unfinished line as well, and taking one does not change what the next
// snapshot shows.
TEST(StderrBuffer, SnapshotIncludesPendingLineWithoutConsumingIt) {
  StderrBuffer buffer(100);
  buffer.push("first\nabc");
  EXPECT_EQ(buffer.snapshot(), (StderrSnapshot{"first\nabc", false}));
  EXPECT_EQ(buffer.snapshot(), (StderrSnapshot{"first\nabc", false}));
  buffer.push("\n");
  EXPECT_EQ(buffer.snapshot(), (StderrSnapshot{"first\nabc\n", false}));
}

// Matching runs on the whole pending line, so a keyword split between two pushes is still found
// once they are joined.
TEST(StderrBuffer, SecretSplitAcrossPushesIsStillRedacted) {
  StderrBuffer buffer(100);
  buffer.push("bearer to");
  buffer.push("ken xyz");
  EXPECT_EQ(buffer.snapshot().text, "[REDACTED]");
  buffer.push("\nok\n");
  EXPECT_EQ(buffer.snapshot().text, "[REDACTED]\nok\n");
}

// The snapshot shows "partialx\n": after finish, the next push continues the line that was left
// unfinished.
TEST(StderrBuffer, FinishKeepsUnfinishedLineAndLaterPushesStillCount) {
  StderrBuffer buffer(100);
  buffer.push("partial");
  buffer.finish();
  buffer.push("x\n");
  EXPECT_EQ(buffer.snapshot(), (StderrSnapshot{"partialx\n", false}));
}

// However the bytes are split into pushes, the buffer keeps the same text; the
// kept text is always valid UTF-8 and within the limit.
TEST(StderrBuffer, ChunkingDoesNotChangeResult) {
  // The fixed seed makes every run produce the same 200 rounds.
  std::mt19937 rng(7);
  // The pieces include whole multi-byte characters, a three-byte sequence missing its last byte, a
  // lone 0xFF, a keyword in mixed case and a long run without line ends, so random cuts fall
  // inside characters and keywords.
  const std::string pieces[] = {
      "hello ",   "\xC3\xA9", "\xE4\xB8\xAD",         "\n",      "Token=1",         "\xFF",
      "\xE4\xB8", "SeCrEt",   std::string(3000, 'y'), "world\n", "\xF0\x9F\x98\x80"};
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const int count = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int i = 0; i < count; ++i) {
      input += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
    }
    // Zero is included, so an empty limit is exercised too.
    const std::size_t limit = std::uniform_int_distribution<std::size_t>(0, 12000)(rng);
    const StderrSnapshot whole = redact_and_limit(input, limit);

    StderrBuffer chunked(limit);
    std::size_t at = 0;
    while (at < input.size()) {
      // The last chunk may ask for more bytes than remain; substr clamps it.
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 700)(rng);
      chunked.push(std::string_view(input).substr(at, n));
      at += n;
    }
    const StderrSnapshot snap = chunked.snapshot();
    ASSERT_EQ(snap, whole) << "round " << round;
    ASSERT_LE(snap.text.size(), limit);
    ASSERT_TRUE(core::is_valid_utf8(snap.text));
    // After finish only validity and size are checked, not equality with the one-shot result.
    chunked.finish();
    ASSERT_TRUE(core::is_valid_utf8(chunked.snapshot().text));
    ASSERT_LE(chunked.snapshot().text.size(), limit);
  }
}

}  // namespace
}  // namespace zuvo::pi_adapter
