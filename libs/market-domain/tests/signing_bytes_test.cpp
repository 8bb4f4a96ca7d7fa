/*
 * Tests that signing_bytes turns an install plan into one fixed byte string: a NUL-ended tag, then
 * twelve items, each behind an 8-byte big-endian length. signed_bytes_of reads a JSON document
 * into a plan and signs it, and items_of splits the result back into its items. Together they let
 * the table test check a single item after one change to the base plan. Other tests pin the whole
 * base output byte for byte, show that member order and white space of the document don't matter,
 * and check the invalid UTF-8 error and the length prefix written by append.
 */
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "plan_fixture.hpp"
#include "zuvo/core/json_reader.hpp"
#include "zuvo/market_domain/signing_bytes.hpp"

namespace zuvo::market_domain::install_plan {
namespace {

using testing::base_plan_json;
using testing::read_plan;

// A failed signing is recorded as a test failure rather than aborting. An empty string is
// returned, so the caller goes on and its own checks, such as the tag check in items_of, fail as
// well.
std::string signed_bytes_of(const nlohmann::json& document) {
  auto bytes = signing_bytes(read_plan(document));
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : std::string();
}

// Splits signed bytes into their twelve items, checking the framing on the way.
std::vector<std::string> items_of(const std::string& bytes) {
  std::vector<std::string> items;
  // The tag is 20 characters plus its NUL, 21 bytes in all. The explicit length keeps the NUL,
  // which a plain C-string literal would drop.
  EXPECT_EQ(bytes.substr(0, 21), std::string("zuvo.install-plan.v1\0", 21));
  std::size_t pos = 21;
  while (pos < bytes.size()) {
    EXPECT_LE(pos + 8, bytes.size());
    std::uint64_t length = 0;
    // Folds the eight bytes most significant first: "\0\0\0\0\0\0\0\006" gives 6, and
    // "\0…\x01\x02" gives 258.
    for (int i = 0; i < 8; ++i) length = length << 8 | static_cast<unsigned char>(bytes[pos + i]);
    pos += 8;
    // substr clamps an overrunning length to the end of the string, so only this expectation
    // reports a short item.
    EXPECT_LE(pos + length, bytes.size());
    items.push_back(bytes.substr(pos, length));
    pos += length;
  }
  EXPECT_EQ(items.size(), 12u);
  // Padding or cutting to twelve keeps items[c.item - 1] in range even when the framing yielded
  // the wrong count.
  items.resize(12);
  return items;
}

TEST(SigningBytes, GoldenBytesOfTheBasePlan) {
  // Written out byte for byte: tag, then each item behind its 8-byte
  // big-endian length (octal escapes so that no length runs into the text).
  constexpr char kGolden[] =
      "zuvo.install-plan.v1\0"
      "\0\0\0\0\0\0\0\006"
      "plan-1"
      "\0\0\0\0\0\0\0\013"
      "demo.plugin"
      "\0\0\0\0\0\0\0\005"
      "1.2.3"
      "\0\0\0\0\0\0\0\025"
      "npm:@scope/tool@1.2.3"
      "\0\0\0\0\0\0\0\107"
      "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
      "\0\0\0\0\0\0\0\007"
      "project"
      "\0\0\0\0\0\0\0\007"
      "default"
      "\0\0\0\0\0\0\0\150"
      R"([{"resourceType":"skill","name":"review","entry":"skills/review.md","metadata":{"a":[true,null],"b":1}}])"
      "\0\0\0\0\0\0\0\207"
      R"({"level":"medium","summary":"reads files","disclosureDigest":"sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"})"
      "\0\0\0\0\0\0\0\043"
      R"({"pi":">=1.0.0","platform":"macos"})"
      "\0\0\0\0\0\0\0\005"
      "rev-7"
      "\0\0\0\0\0\0\0\035"
      "2026-12-12T14:30:00.500+00:00";
  // sizeof counts the literal's closing NUL, so one is taken off. The pointer-and-length
  // constructor keeps the embedded NULs.
  const std::string golden(kGolden, sizeof kGolden - 1);
  // 21 tag bytes plus 12 × 8 length bytes plus 436 item bytes (6+11+5+21+71+7+7+104+135+35+5+29)
  // make 553.
  ASSERT_EQ(golden.size(), 553u);
  EXPECT_EQ(signed_bytes_of(base_plan_json()), golden);
}

TEST(SigningBytes, ItemsFollowTheCanonicalRules) {
  // change edits a copy of the base document, and expected is the exact text of the one item it
  // should affect.
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    std::size_t item;  // 1-based, as numbered in the signed format
    std::string expected;
  };
  const std::string resource_head = R"([{"resourceType":"skill","name":"review",)";
  // The expiry cases show times moved to UTC and written with "+00:00". A fraction is padded to at
  // least three digits (".5" becomes ".500"), longer fractions are kept, and an all-zero fraction
  // is dropped. A missing or null entry is left out, while missing metadata is written as null.
  const Case cases[] = {
      {"expiry_z", [](auto& d) { d["expiresAt"] = "2026-12-12T14:30:00Z"; }, 12,
       "2026-12-12T14:30:00+00:00"},
      {"expiry_plus_eight_hours", [](auto& d) { d["expiresAt"] = "2026-12-12T22:30:00+08:00"; }, 12,
       "2026-12-12T14:30:00+00:00"},
      {"expiry_half_second_short", [](auto& d) { d["expiresAt"] = "2026-12-12T14:30:00.5Z"; }, 12,
       "2026-12-12T14:30:00.500+00:00"},
      {"expiry_half_second_long", [](auto& d) { d["expiresAt"] = "2026-12-12T14:30:00.500Z"; }, 12,
       "2026-12-12T14:30:00.500+00:00"},
      {"expiry_microseconds", [](auto& d) { d["expiresAt"] = "2026-12-12T14:30:00.123456Z"; }, 12,
       "2026-12-12T14:30:00.123456+00:00"},
      {"expiry_one_nanosecond", [](auto& d) { d["expiresAt"] = "2026-12-12T14:30:00.000000001Z"; },
       12, "2026-12-12T14:30:00.000000001+00:00"},
      {"expiry_zero_fraction", [](auto& d) { d["expiresAt"] = "2026-12-12T14:30:00.000Z"; }, 12,
       "2026-12-12T14:30:00+00:00"},
      {"scope_user", [](auto& d) { d["scope"] = "user"; }, 6, "user"},
      {"version_as_read", [](auto& d) { d["version"] = "1.2.3+build.07"; }, 3, "1.2.3+build.07"},
      {"entry_missing", [](auto& d) { d["resources"][0].erase("entry"); }, 8,
       resource_head + R"("metadata":{"a":[true,null],"b":1}}])"},
      {"entry_null", [](auto& d) { d["resources"][0]["entry"] = nullptr; }, 8,
       resource_head + R"("metadata":{"a":[true,null],"b":1}}])"},
      {"metadata_missing", [](auto& d) { d["resources"][0].erase("metadata"); }, 8,
       resource_head + R"("entry":"skills/review.md","metadata":null}])"},
      {"nested_keys_sorted",
       [](auto& d) {
         // Object keys are sorted bytewise at every depth, so "B" comes before "a", including
         // inside arrays.
         d["resources"][0]["metadata"] =
             nlohmann::json::parse(R"({"z":{"b":1,"a":2},"B":0,"a":[{"y":1,"x":2}]})");
       },
       8,
       resource_head +
           R"("entry":"skills/review.md","metadata":{"B":0,"a":[{"x":2,"y":1}],"z":{"a":2,"b":1}}}])"},
      {"numbers",
       [](auto& d) {
         // Integers are written without a decimal point, and 1.5 and 0.1 keep their short forms.
         d["resources"][0]["metadata"] = {-3, 10, 1.5, 0.1};
       },
       8, resource_head + R"("entry":"skills/review.md","metadata":[-3,10,1.5,0.1]}])"},
      {"control_characters",
       [](auto& d) { d["risk"]["summary"] = std::string("\x01\b\f\n\r\t\x1f", 7); }, 9,
       R"({"level":"medium","summary":"\u0001\b\f\n\r\t\u001f","disclosureDigest":")" +
           testing::sha256_text('b') + R"("})"},
      {"quote_backslash_slash_del_chinese",
       [](auto& d) { d["risk"]["summary"] = "\"\\/\x7f\xe5\xae\x89\xe8\xa3\x85"; }, 9,
       R"({"level":"medium","summary":"\"\\/)"
       "\x7f\xe5\xae\x89\xe8\xa3\x85"
       R"(","disclosureDigest":")" +
           testing::sha256_text('b') + R"("})"},
      {"risk_level_word", [](auto& d) { d["risk"]["level"] = "blocked"; }, 9,
       R"({"level":"blocked","summary":"reads files","disclosureDigest":")" +
           testing::sha256_text('b') + R"("})"},
      {"compatibility_null", [](auto& d) { d["compatibility"] = nullptr; }, 10, "null"},
      {"compatibility_keys_sorted",
       [](auto& d) {
         // Compatibility keys are sorted too: "pi" comes before "platform" whatever the input
         // order.
         d["compatibility"] = nlohmann::json::parse(R"({"platform":"any","pi":"^1"})");
       },
       10, R"({"pi":"^1","platform":"any"})"},
      {"resources_keep_document_order",
       [](auto& d) {
         // Arrays keep document order: "z" stays ahead of "a". Each resource without metadata
         // gains "metadata":null.
         d["resources"] = nlohmann::json::parse(
             R"([{"resourceType":"t","name":"z"},{"resourceType":"t","name":"a"}])");
       },
       8,
       R"([{"resourceType":"t","name":"z","metadata":null},{"resourceType":"t","name":"a","metadata":null}])"},
  };
  // Every case starts from a fresh base document, so changes never accumulate across cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json document = base_plan_json();
    c.change(document);
    const auto items = items_of(signed_bytes_of(document));
    EXPECT_EQ(items[c.item - 1], c.expected);
  }
}

TEST(SigningBytes, MemberOrderAndWhiteSpaceOfTheDocumentDoNotMatter) {
  // The reordered text also carries a different signature, so equal bytes show that the signature
  // is not among the signed items.
  const std::string compact = base_plan_json().dump();
  const std::string reordered = R"( {
    "signature": "ed25519:other:BBBB",
    "expiresAt" : "2026-12-12T14:30:00.500Z",
    "catalogRevision": "rev-7",
    "compatibility": { "pi": ">=1.0.0", "platform": "macos" },
    "risk": { "disclosureDigest": "sha256:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
              "summary": "reads files", "level": "medium" },
    "resources": [ { "metadata": { "a": [ true, null ], "b": 1 }, "entry": "skills/review.md",
                     "name": "review", "resourceType": "skill" } ],
    "profileId": "default", "scope": "project",
    "digest": "sha256:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
    "source": "npm:@scope/tool@1.2.3", "version": "1.2.3", "pluginId": "demo.plugin",
    "id": "plan-1"
  } )";
  auto first = core::read_json(compact);
  auto second = core::read_json(reordered);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(signed_bytes_of(*first), signed_bytes_of(*second));
}

TEST(SigningBytes, InvalidUtf8InAJsonItemIsAnErrorValue) {
  InstallPlan plan = read_plan(base_plan_json());
  // A JSON string holding the lone byte 0xff is not valid UTF-8. Signing must return the Json
  // InvalidUtf8 error instead of bytes.
  plan.resources[0].metadata = std::string("\xff");
  auto bytes = signing_bytes(plan);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(),
            InstallPlanError(InstallPlanError::Json{core::JsonWriteError::InvalidUtf8}));
}

TEST(SigningBytes, AppendWritesABigEndianLengthPrefix) {
  std::string buffer = "x";
  // 258 is 0x0102, so the eight length bytes end in \x01\x02. They are followed by the 258 payload
  // bytes, after the existing "x".
  append(buffer, std::string(258, 'y'));
  EXPECT_EQ(buffer.substr(0, 9), std::string("x\0\0\0\0\0\0\x01\x02", 9));
  EXPECT_EQ(buffer.size(), 9u + 258u);
}

}  // namespace
}  // namespace zuvo::market_domain::install_plan
