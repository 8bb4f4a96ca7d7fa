/*
 * Tests the JSON writer. String escaping should touch only what JSON requires, and whole values
 * should be written compactly with object members sorted by byte order. Invalid UTF-8 should give
 * an error and leave the output string as it was. OrderedObjectWriter writes named members in call
 * order, then appends the rest of an object, skipping listed names, and keeps its first error.
 */
#include "zuvo/core/json_writer.hpp"

#include <gtest/gtest.h>

#include <string>

#include "zuvo/core/json_reader.hpp"

namespace zuvo::core {
namespace {

using Json = nlohmann::json;

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote_and_backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short_forms", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other_controls_lower_hex", std::string("\x00\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
      {"del_raw", "\x7F", "\"\x7F\""},
      {"line_separator_raw", "\u2028\u2029", "\"\u2028\u2029\""},
      {"solidus_raw", "a/b", R"("a/b")"},
      {"chinese_raw", "你好", "\"你好\""},
      {"emoji_raw", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    ASSERT_TRUE(append_json_string(c.in, out).ok());
    EXPECT_EQ(out, c.out);
    // The same rule holds inside whole values.
    EXPECT_EQ(write_json(Json(c.in)).value(), c.out);
  }
}

// 1500.0 keeps its ".0" so it reads back as a float, 1e100 is written as 1e+100, and NaN, which
// JSON cannot hold, becomes null.
TEST(JsonWriter, WritesValuesCompactlyWithSortedMembersAtEveryDepth) {
  const auto parsed = read_json(
      R"({ "zeta" : 1, "alpha" : {"b": [true, null, -3, 2.5], "a": 1500.0}, "Z": 1e100 })");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(write_json(*parsed).value(),
            R"({"Z":1e+100,"alpha":{"a":1500.0,"b":[true,null,-3,2.5]},"zeta":1})");
  // Byte order, not alphabetical: upper case and digits before lower case, UTF-8 last.
  const auto order = read_json(R"({"é":1,"b":2,"B":3,"1":4,"_":5})");
  EXPECT_EQ(write_json(*order).value(), R"({"1":4,"B":3,"_":5,"b":2,"é":1})");
  EXPECT_EQ(write_json(Json(18446744073709551615ull)).value(), "18446744073709551615");
  EXPECT_EQ(write_json(Json(-9223372036854775807ll - 1)).value(), "-9223372036854775808");
  EXPECT_EQ(write_json(Json(0.1)).value(), "0.1");
  EXPECT_EQ(write_json(Json(std::nan(""))).value(), "null");
}

// An invalid string anywhere, in a value or in a member name, must fail the whole append while
// "prefix" survives unchanged. A binary value is a separate error kind.
TEST(JsonWriter, InvalidUtf8IsAnErrorValueAndLeavesOutputUntouched) {
  Json bad_value = {{"ok", "fine"}, {"bad", "a\xFF"}};
  Json bad_name = Json::object();
  bad_name["\xC3"] = 1;
  for (const Json* v : {&bad_value, &bad_name}) {
    std::string out = "prefix";
    const auto r = append_json(*v, out);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), JsonWriteError::InvalidUtf8);
    EXPECT_EQ(out, "prefix");
  }
  EXPECT_EQ(write_json(Json::binary({1, 2})).error(), JsonWriteError::Unrepresentable);
}

// "id" is written explicitly, and the skip list keeps the extra object's own "id" out. The other
// extra members follow in byte order, their nested members sorted too, while raw text is inserted
// verbatim.
TEST(OrderedObjectWriter, NamedMembersFirstThenTheRestInByteOrder) {
  const auto extra = read_json(R"({"zeta":{"y":1,"x":2},"id":"skip me","alpha":"a\nb"})");
  ASSERT_TRUE(extra.ok());
  std::string out;
  OrderedObjectWriter w(out);
  w.string("type", "response")
      .string("id", "r1")
      .boolean("success", false)
      .unsigned_integer("n", 7)
      .signed_integer("m", -7)
      .null("none")
      .value("data", Json::array({1, "x"}))
      .raw("nested", R"({"k":1})")
      .remaining(*extra, {"id"});
  ASSERT_TRUE(w.finish().ok());
  EXPECT_EQ(out, R"({"type":"response","id":"r1","success":false,"n":7,"m":-7,"none":null,)"
                 R"("data":[1,"x"],"nested":{"k":1},"alpha":"a\nb","zeta":{"x":2,"y":1}})");
}

// The bad string makes later calls do nothing. finish reports that first error, and out loses
// everything the writer added, including the valid "type" member.
TEST(OrderedObjectWriter, FirstErrorSticksAndRestoresOutput) {
  std::string out = "[";
  OrderedObjectWriter w(out);
  w.string("type", "t").string("message", "bad \xFF").string("after", "x");
  const auto r = w.finish();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), JsonWriteError::InvalidUtf8);
  EXPECT_EQ(out, "[");
}

}  // namespace
}  // namespace zuvo::core
