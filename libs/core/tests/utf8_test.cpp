/*
 * Tests the UTF-8 helpers: validation reporting the first fault's offset and length, its text
 * description, lossy decoding with replacement characters, byte-limited prefixes that keep
 * characters whole, Unicode white-space trimming, and scalar counting. Validation and lossy
 * decoding share the same idea of a bad sequence, checked here case by case.
 */
#include "zuvo/core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zuvo::core {
namespace {

// `valid_up_to` is how many bytes are valid before the first fault. `error_len` is the length of
// the bad sequence, or 0 when the input ends inside a sequence.
struct ValidateCase {
  const char* name;
  std::string bytes;
  bool ok;
  std::size_t valid_up_to;
  std::size_t error_len;  // 0: input ends inside a sequence
};

// A sequence cut short by a following ASCII byte is a fault of its own length:
// "truncated_then_ascii" gives offset 0 and length 2. If the input instead ends mid-sequence, the
// length is 0, as in "ends_inside_three_byte" with offset 2.
TEST(Utf8Validate, ReportsOffsetAndKindOfFirstFault) {
  const ValidateCase cases[] = {
      {"empty", "", true, 0, 0},
      {"ascii_longer_than_a_word", "hello, world: 0123456789", true, 0, 0},
      {"chinese", "你好，世界", true, 0, 0},
      {"four_byte", "\xF0\x9F\x98\x80", true, 0, 0},
      {"max_scalar", "\xF4\x8F\xBF\xBF", true, 0, 0},
      {"del_and_line_separator", "\x7F\xE2\x80\xA8", true, 0, 0},
      {"ff_after_ascii", "abcde\xFF", false, 5, 1},
      {"lone_continuation", "a\x80z", false, 1, 1},
      {"overlong_two_byte", "\xC0\xAF", false, 0, 1},
      {"overlong_three_byte", "\xE0\x80\xAF", false, 0, 1},
      {"surrogate", "ab\xED\xA0\x80", false, 2, 1},
      {"above_max", "\xF4\x90\x80\x80", false, 0, 1},
      {"f5_lead", "\xF5\x80\x80\x80", false, 0, 1},
      {"truncated_then_ascii",
       "\xE4\xBD"
       "a",
       false, 0, 2},
      {"ends_inside_three_byte", "ok\xE4\xBD", false, 2, 0},
      {"ends_inside_four_byte", "\xF0\x9F\x98", false, 0, 0},
      {"fault_after_long_ascii_run", std::string(40, 'x') + "\xC3", false, 40, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = validate_utf8(c.bytes);
    ASSERT_EQ(r.ok(), c.ok);
    // The boolean check must agree with the full validation on every case.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error().valid_up_to, c.valid_up_to);
      EXPECT_EQ(r.error().error_len, c.error_len);
    }
  }
}

// The wording depends on `error_len`: a non-zero length names the length and index, while 0 names
// where the unfinished sequence starts.
TEST(Utf8Validate, DescriptionNamesIndexAndWhetherInputEndedInsideSequence) {
  EXPECT_EQ(validate_utf8("abcde\xFF").error().describe(),
            "invalid byte sequence of length 1 at index 5");
  EXPECT_EQ(validate_utf8("ab\xE4\xBD").error().describe(),
            "input ends inside a byte sequence that starts at index 2");
}

// `r` is the encoded replacement character. A cut-short sequence becomes one replacement, while
// each byte of a sequence that could never be valid becomes its own: a surrogate gives three and
// an overlong form gives two.
TEST(Utf8Lossy, OneReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"valid_unchanged", "héllo 你好", "héllo 你好"},
      {"single_bad_byte",
       "a\xFF"
       "b",
       "a" + r + "b"},
      {"truncated_three_byte_is_one",
       "a\xE4\xBD"
       "b",
       "a" + r + "b"},
      {"two_lone_continuations_are_two", "\x80\x80", r + r},
      {"surrogate_is_three", "\xED\xA0\x80", r + r + r},
      {"overlong_is_two", "\xC0\xAF", r + r},
      {"truncated_at_end", "x\xF0\x9F\x98", "x" + r},
      {"broken_after_valid_char", "tru\xC3", "tru" + r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
  }
}

// The limit counts bytes, and a character that does not fit whole is dropped entirely. A limit of
// 4 keeps "a你", while a limit past the length returns the whole text.
TEST(Utf8Prefix, NeverCutsACharacter) {
  EXPECT_EQ(utf8_prefix("abc", 5), "abc");
  EXPECT_EQ(utf8_prefix("abc", 2), "ab");
  EXPECT_EQ(utf8_prefix("a你b", 3), "a");  // 你 is bytes 1..3
  EXPECT_EQ(utf8_prefix("a你b", 4), "a你");
  EXPECT_EQ(utf8_prefix("你", 0), "");
}

// Only white space at the two ends is removed, including non-ASCII spaces and separators.
// Zero-width space and the byte-order mark are not white space and stay.
TEST(Utf8Trim, RemovesUnicodeWhiteSpaceOnlyAtTheEnds) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"ascii", " \t\r\n\v\fabc \n", "abc"},
      {"ideographic_space", "\u3000名字\u3000", "名字"},
      {"nbsp_and_nel", "\u00A0\u0085x\u00A0", "x"},
      {"en_quad_to_hair_space", "\u2000\u200Ax\u2009", "x"},
      {"line_and_paragraph_separators", "\u2028x\u2029", "x"},
      {"ogham_narrow_medium_math", "\u1680\u202F\u205Fx", "x"},
      {"inner_space_kept", " a b ", "a b"},
      {"only_white_space", " \u3000\t", ""},
      {"zero_width_space_is_not_white_space", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"bom_is_not_white_space", "\uFEFFx", "\uFEFFx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_unicode_white_space(c.in), c.out);
  }
}

// A four-byte sequence counts as one, so "a" plus one emoji gives 2.
TEST(Utf8Count, CountsScalarValuesNotBytes) {
  EXPECT_EQ(count_scalar_values(""), 0u);
  EXPECT_EQ(count_scalar_values("abc"), 3u);
  EXPECT_EQ(count_scalar_values("你好"), 2u);
  EXPECT_EQ(count_scalar_values("a\xF0\x9F\x98\x80"), 2u);
  EXPECT_EQ(count_scalar_values(std::string(200, 'a')), 200u);
}

}  // namespace
}  // namespace zuvo::core
