/*
 * Tests the strict JSON helpers. The integer predicates accept only JSON integers that fit the
 * asked-for signedness. `RecordReader` opens an object, refuses unlisted members, tells absent
 * from null, and reads typed members in required, nullable and optional forms. Enum members are
 * read through a name table. Each failure is checked by its `RecordErrorKind`, and some also by
 * message text.
 */
#include "zuvo/core/strict_record.hpp"

#include <gtest/gtest.h>

#include <array>

#include "zuvo/core/json_reader.hpp"

namespace zuvo::core {
namespace {

using Json = nlohmann::json;

// Calls `value()` directly, so every literal passed here must be valid JSON.
Json parse(std::string_view text) { return read_json(text).value(); }

// Only integer JSON numbers convert. Floating forms are refused even when integral ("1500.0",
// "1e3"), and so are strings and booleans. The unsigned maximum converts only to unsigned, while
// INT64_MIN and -1 convert only to signed.
TEST(StrictPredicates, IntegersOnlyWithoutLenientConversions) {
  const struct {
    const char* name;
    Json value;
    std::optional<std::uint64_t> as_unsigned;
    std::optional<std::int64_t> as_signed;
  } cases[] = {
      {"zero", parse("0"), 0u, 0},
      {"positive", parse("1500"), 1500u, 1500},
      {"u64_max", parse("18446744073709551615"), 18446744073709551615ull, std::nullopt},
      {"i64_min", parse("-9223372036854775808"), std::nullopt, INT64_MIN},
      {"negative", parse("-1"), std::nullopt, -1},
      {"fraction", parse("1500.5"), std::nullopt, std::nullopt},
      {"integral_float", parse("1500.0"), std::nullopt, std::nullopt},
      {"exponent", parse("1e3"), std::nullopt, std::nullopt},
      {"string", parse(R"("1500")"), std::nullopt, std::nullopt},
      {"boolean", parse("true"), std::nullopt, std::nullopt},
      {"null", parse("null"), std::nullopt, std::nullopt},
      // Built in code from an int, nlohmann stores a signed kind even when positive.
      {"built_from_int", Json(5), 5u, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(as_unsigned_integer(c.value), c.as_unsigned);
    EXPECT_EQ(as_signed_integer(c.value), c.as_signed);
  }
}

// `refuse_unknown` takes the allowed member names in any order and quotes the first stray name in
// backticks in its message.
TEST(RecordReader, RefusesNonObjectsAndUnknownMembers) {
  EXPECT_EQ(RecordReader::open(parse("[1]")).error().kind, RecordErrorKind::NotAnObject);
  const Json j = parse(R"({"type":"get_state","verbose":true})");
  const auto r = RecordReader::open(j).value();
  const auto refused = r.refuse_unknown({"type"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, RecordErrorKind::UnknownMember);
  EXPECT_NE(refused.error().message.find("`verbose`"), std::string::npos);
  EXPECT_TRUE(r.refuse_unknown({"verbose", "type"}).ok());
}

// Required getters report an absent member as `MissingMember` and a null one as `WrongType`.
// `member` alone accepts a null value.
TEST(RecordReader, TellsNullFromAbsent) {
  const Json j = parse(R"({"t":"x","n":null,"b":false,"u":7,"f":1.5,"s":"1"})");
  const auto r = RecordReader::open(j).value();
  EXPECT_EQ(r.presence("t"), Presence::Present);
  EXPECT_EQ(r.presence("n"), Presence::Null);
  EXPECT_EQ(r.presence("gone"), Presence::Absent);

  // Required members.
  EXPECT_EQ(r.text("t").value(), "x");
  EXPECT_EQ(r.text("gone").error().kind, RecordErrorKind::MissingMember);
  EXPECT_EQ(r.text("n").error().kind, RecordErrorKind::WrongType);
  EXPECT_EQ(r.boolean("b").value(), false);
  EXPECT_EQ(r.boolean("s").error().kind, RecordErrorKind::WrongType);
  EXPECT_EQ(r.unsigned_integer("u").value(), 7u);
  // Integer getters keep the strict rule: 1.5 and the string "1" are both `WrongType`.
  EXPECT_EQ(r.unsigned_integer("f").error().kind, RecordErrorKind::WrongType);
  EXPECT_EQ(r.unsigned_integer("s").error().kind, RecordErrorKind::WrongType);
  EXPECT_TRUE(r.member("n").ok());

  // Nullable text: absent and null both mean none, other types are refused.
  EXPECT_EQ(r.nullable_text("gone").value(), std::nullopt);
  EXPECT_EQ(r.nullable_text("n").value(), std::nullopt);
  EXPECT_EQ(r.nullable_text("t").value(), "x");
  EXPECT_EQ(r.nullable_text("b").error().kind, RecordErrorKind::WrongType);

  // Optional members that refuse null (absent means none).
  EXPECT_EQ(r.optional_boolean("gone").value(), std::nullopt);
  // Unlike the nullable form, the optional getters treat an explicit null as a type error and only
  // absence as none.
  EXPECT_EQ(r.optional_boolean("n").error().kind, RecordErrorKind::WrongType);
  EXPECT_EQ(r.optional_boolean("b").value(), false);
  EXPECT_EQ(r.optional_text("n").error().kind, RecordErrorKind::WrongType);
  EXPECT_EQ(r.optional_unsigned_integer("f").error().kind, RecordErrorKind::WrongType);
  EXPECT_EQ(r.optional_unsigned_integer("u").value(), 7u);
}

enum class Mode { All, OneAtATime };
// Maps each accepted spelling to its enum value. Table order is the order the error message lists
// the names.
constexpr std::array<VariantName<Mode>, 2> kModes = {
    {{"all", Mode::All}, {"one-at-a-time", Mode::OneAtATime}}};

// Names must match exactly, so an underscore or a case change is refused. The refusal message
// joins every accepted name with "or". A non-string value is `WrongType`, and a missing member is
// `MissingMember`.
TEST(RecordReader, VariantsMatchExactlyAndNameWhatIsAccepted) {
  const Json j = parse(R"({"a":"one-at-a-time","b":"one_at_a_time","c":"All","d":1})");
  const auto r = RecordReader::open(j).value();
  const std::span<const VariantName<Mode>> modes(kModes);
  EXPECT_EQ(r.variant("a", modes).value(), Mode::OneAtATime);
  for (const char* name : {"b", "c"}) {
    SCOPED_TRACE(name);
    const auto e = r.variant(name, modes);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().kind, RecordErrorKind::UnknownVariant);
    EXPECT_NE(e.error().message.find("`all` or `one-at-a-time`"), std::string::npos)
        << e.error().message;
  }
  EXPECT_EQ(r.variant("d", modes).error().kind, RecordErrorKind::WrongType);
  EXPECT_EQ(r.variant("gone", modes).error().kind, RecordErrorKind::MissingMember);
}

}  // namespace
}  // namespace zuvo::core
