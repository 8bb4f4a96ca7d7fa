#include "zuvo/core/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zuvo/core/utf8.hpp"

namespace zuvo::core {
namespace {

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

// The value's JSON text. A string that is not UTF-8 shows U+FFFD where nlohmann's own dump would
// throw, so a fault that builds one fails its row by name.
std::string text_of(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonReader, AcceptsOrRefusesByKind) {
  using K = JsonReadErrorKind;
  const struct {
    const char* name;
    std::string text;
    bool ok;
    K kind;
  } cases[] = {
      {"object", R"({"a":1})", true, K::Syntax},
      {"scalar", "5", true, K::Syntax},
      {"json_white_space_around", " \t\r\n{}\n\r\t ", true, K::Syntax},
      {"depth_127_arrays", nested_arrays(127), true, K::Syntax},
      {"depth_127_objects", nested_objects(127), true, K::Syntax},
      {"depth_128_arrays", nested_arrays(128), false, K::TooDeep},
      {"depth_128_objects", nested_objects(128), false, K::TooDeep},
      {"very_deep_does_not_exhaust_stack", nested_arrays(200000), false, K::TooDeep},
      {"bom", "\xEF\xBB\xBF{}", false, K::ByteOrderMark},
      {"nul_after_value", std::string("{}\0", 3), false, K::NulByte},
      {"nul_inside_string", std::string("\"a\0b\"", 5), false, K::NulByte},
      {"empty", "", false, K::Syntax},
      {"white_space_only", " \t ", false, K::Syntax},
      {"trailing_garbage", R"({"type":"x"} x)", false, K::Syntax},
      {"two_values", "1 2", false, K::Syntax},
      {"vertical_tab_is_not_json_white_space", "\v1", false, K::Syntax},
      {"form_feed_is_not_json_white_space", "\f1", false, K::Syntax},
      {"nbsp_is_not_json_white_space", "1\u00A0", false, K::Syntax},
      {"raw_control_in_string", "\"a\x01\"", false, K::Syntax},
      {"invalid_utf8_in_string", "\"a\xFF\"", false, K::Syntax},
      {"comment", "/* c */ 1", false, K::Syntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = read_json(c.text);
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? std::string() : r.error().message);
    if (!c.ok) {
      EXPECT_EQ(r.error().kind, c.kind);
    }
  }
}

// nlohmann's own parser is the judge: the reader accepts what it accepts (within the depth limit,
// which AcceptsOrRefusesByKind covers) and builds the same value, number kinds included, whichever
// path it takes. `direct` says whether the fast path takes the text without nlohmann's help.
TEST(JsonReader, BuildsWhatNlohmannBuildsOnEitherPath) {
  const struct {
    const char* name;
    std::string text;
    bool direct;
  } cases[] = {
      {"pi_event",
       R"({"type":"message_update",)"
       R"("assistantMessageEvent":{"type":"text_delta","delta":"我们\n先看"},)"
       R"("usage":{"input":1834,"cost":{"total":0.0067}},)"
       R"("content":[{"type":"text"}],"ok":true,"none":null})",
       true},
      {"all_kinds_in_an_array", R"([1,-2,3.5,-0.25,true,false,null,"x",[],{}])", true},
      {"white_space_everywhere", " \t\r\n[ 1 ,\n2 ] \r\n", true},
      {"later_duplicate_wins", R"({"d":1,"e":0,"d":{"f":[2]}})", true},
      {"simple_escapes", R"("q\"b\\s\/b\bf\fn\nr\rt\t")", true},
      {"utf8_text", "\"中文 \xF0\x9F\x98\x80 é\"", true},
      {"utf8_key_and_escape_between", "{\"键\\n\":\"值\\t\xE6\x96\x87\"}", true},
      {"delete_character", "\"\x7F\"", true},
      {"zero", "0", true},
      {"minus_zero_integer", "-0", true},
      {"minus_zero_float", "-0.0", true},
      {"exponents", "[1e5,2.5E+3,7e-2,1E0]", true},
      {"largest_double", "1.7976931348623157e308", true},
      {"eighteen_digits", "[123456789012345678,-123456789012345678]", true},
      {"depth_127", nested_arrays(127), true},
      {"unicode_escapes", R"("\u001b[31m\u4E2d\u00e9\u0041\u07ff\uffff\u0000")", true},
      {"unicode_escape_beside_raw_utf8", "\"中\\u6587字\"", true},
      // Where the escape's UTF-8 form grows by a byte.
      {"unicode_escape_last_of_one_byte", R"("\u007f")", true},
      {"unicode_escape_first_of_two_bytes", R"("\u0080")", true},
      {"unicode_escape_last_of_two_bytes", R"("\u07ff")", true},
      {"unicode_escape_first_of_three_bytes", R"("\u0800")", true},
      // Left to nlohmann, and still read:
      {"surrogate_pair_escape", R"("a\ud83d\ude00b")", false},
      {"nineteen_digits", "1234567890123456789", false},
      {"largest_unsigned", "18446744073709551615", false},
      {"unsigned_overflow_is_float", "18446744073709551616", false},
      {"smallest_integer", "-9223372036854775808", false},
      {"integer_overflow_is_float", "-9223372036854775809", false},
      {"underflow", "1e-400", false},
      // Refused, by nlohmann:
      {"float_overflow", "1e400", false},
      {"leading_zero", "01", false},
      {"bare_point", "1.", false},
      {"point_first", ".5", false},
      {"lone_minus", "-", false},
      {"plus", "+1", false},
      {"empty_exponent", "1e", false},
      {"array_trailing_comma", "[1,]", false},
      {"object_trailing_comma", R"({"a":1,})", false},
      {"missing_colon", R"({"a" 1})", false},
      {"missing_comma", "[1 2]", false},
      {"number_key", "{1:2}", false},
      {"short_literal", "tru", false},
      {"long_literal", "nulll", false},
      {"open_string", "\"abc", false},
      {"unknown_escape", R"("\x")", false},
      {"lone_low_surrogate_escape", R"("\udc00")", false},
      {"short_unicode_escape", R"("\u12")", false},
      {"unicode_escape_not_hex", R"("\u12G4")", false},
      {"raw_lead_byte_before_an_escape", "\"\xE4\\u4e2d\"", false},
      {"escape_at_end", "\"\\", false},
      {"raw_tab_in_string", "\"a\tb\"", false},
      {"overlong_utf8", "\"\xC0\xAF\"", false},
      {"utf8_surrogate", "\"\xED\xA0\x80\"", false},
      {"past_unicode", "\"\xF4\x90\x80\x80\"", false},
      {"truncated_utf8", "\"\xE4\xB8\"", false},
      {"utf8_cut_by_an_escape", "\"\xE4\\n\xB8\xAD\"", false},
      {"utf8_outside_a_string", "\xE4\xB8\xAD", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto direct = detail::read_json_directly(c.text);
    EXPECT_EQ(direct.has_value(), c.direct);
    const auto theirs = nlohmann::json::parse(c.text.begin(), c.text.end(), nullptr, false);
    const auto ours = read_json(c.text);
    if (theirs.is_discarded()) {
      EXPECT_FALSE(ours.ok());
      continue;
    }
    ASSERT_TRUE(ours.ok()) << ours.error().message;
    EXPECT_EQ(text_of(*ours), text_of(theirs));
    EXPECT_EQ(ours->type(), theirs.type());
    if (direct) {
      EXPECT_EQ(text_of(*direct), text_of(theirs));
    }
  }
}

TEST(JsonReader, EmptyViewWithoutDataIsASyntaxError) {
  // A default view has a null data pointer; the sanitizer build catches any
  // library call that is handed it.
  const auto r = read_json(std::string_view());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, JsonReadErrorKind::Syntax);
}

TEST(JsonReader, KeepsNumberKindsAndLetsTheLaterDuplicateWin) {
  const auto r = read_json(R"({"u":1500,"s":-1,"f":1500.0,"e":1e3,"big":18446744073709551615,)"
                           R"("huge":18446744073709551616,"d":1,"d":2})");
  ASSERT_TRUE(r.ok());
  const auto& j = *r;
  EXPECT_TRUE(j.at("u").is_number_unsigned());
  EXPECT_TRUE(j.at("s").is_number_integer() && !j.at("s").is_number_unsigned());
  EXPECT_TRUE(j.at("f").is_number_float());
  EXPECT_TRUE(j.at("e").is_number_float());
  EXPECT_EQ(j.at("big").get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE(j.at("huge").is_number_float());
  EXPECT_EQ(j.at("d"), 2);
}

TEST(JsonReader, TooDeepNamesTheBracketThatGoesPastTheLimit) {
  // Brackets inside strings do not count; level 128 is the 127th "[" of line 2.
  const std::string text = "{\"s\":\"[[[{{\",\n\"v\":" + nested_arrays(128) + "}";
  const auto r = read_json(text);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, JsonReadErrorKind::TooDeep);
  EXPECT_NE(r.error().message.find("line 2, column 131"), std::string::npos) << r.error().message;
}

TEST(JsonReader, MessageNamesPositionAndIsValidUtf8WithinCap) {
  const auto empty = read_json("");
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().message.find("line 1, column"), std::string::npos)
      << empty.error().message;
  EXPECT_EQ(empty.error().message.find("[json.exception"), std::string::npos);

  // A number too large for a double is refused with its position too, like
  // every other syntax fault.
  const auto overflow = read_json("[\n1, 1e400]");
  ASSERT_FALSE(overflow.ok());
  EXPECT_EQ(overflow.error().kind, JsonReadErrorKind::Syntax);
  EXPECT_EQ(overflow.error().message,
            "parse error at line 2, column 8: number overflow parsing '1e400'");

  // The bytes last read end halfway through "é"; the message must not.
  const auto broken = read_json("tru\xC3\xA9");
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(is_valid_utf8(broken.error().message)) << broken.error().message;

  // A long run of multi-byte characters quoted in the message is cut at a character boundary.
  std::string long_text = "[\"" + std::string(100, 'x');
  for (int i = 0; i < 200; ++i) long_text += "\xE4\xBD\xA0";
  long_text += "\xFF\"]";
  const auto long_error = read_json(long_text);
  ASSERT_FALSE(long_error.ok());
  EXPECT_LE(long_error.error().message.size(), kJsonMessageMaxBytes);
  EXPECT_TRUE(is_valid_utf8(long_error.error().message));
}

}  // namespace
}  // namespace zuvo::core
