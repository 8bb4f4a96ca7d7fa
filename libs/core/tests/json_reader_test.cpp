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

TEST(JsonReader, EmptyViewWithoutDataIsASyntaxError) {
  // A default view has a null data pointer; the sanitizer build catches any
  // library call that is handed it.
  const auto r = read_json(std::string_view());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, JsonReadErrorKind::Syntax);
}

TEST(JsonReader, KeepsNumberKindsAndLetsTheLaterDuplicateWin) {
  const auto r = read_json(
      R"({"u":1500,"s":-1,"f":1500.0,"e":1e3,"big":18446744073709551615,"huge":18446744073709551616,"d":1,"d":2})");
  ASSERT_TRUE(r.ok());
  const auto& j = *r;
  EXPECT_TRUE(j["u"].is_number_unsigned());
  EXPECT_TRUE(j["s"].is_number_integer() && !j["s"].is_number_unsigned());
  EXPECT_TRUE(j["f"].is_number_float());
  EXPECT_TRUE(j["e"].is_number_float());
  EXPECT_EQ(j["big"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_TRUE(j["huge"].is_number_float());
  EXPECT_EQ(j["d"], 2);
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
