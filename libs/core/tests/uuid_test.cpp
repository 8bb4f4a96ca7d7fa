/*
 * Tests UUID version 7: the fixed layout of 48 time bits, version and variant bits, and random
 * bytes; freshly made ids; and the strict lowercase text check.
 */
#include "zuvo/core/uuid.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zuvo::core {
namespace {

// The first 12 hex digits are the time and the next digit is the version 7. The fourth group
// begins with the variant bits 10, giving 'b' over all-ones random bytes and '8' over zeros. A
// time of 0xFFFF000000000001 keeps only its low 48 bits.
TEST(UuidV7, LayoutPutsTimeFirstAndSetsVersionAndVariant) {
  const std::array<std::uint8_t, 10> random = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(format_uuid_v7(0x0190B6E47C3Aull, random), "0190b6e4-7c3a-7fff-bfff-ffffffffffff");
  const std::array<std::uint8_t, 10> zero{};
  EXPECT_EQ(format_uuid_v7(0, zero), "00000000-0000-7000-8000-000000000000");
  // Only 48 bits of time fit.
  EXPECT_EQ(format_uuid_v7(0xFFFF000000000001ull, zero), "00000000-0001-7000-8000-000000000000");
}

// The first 13 characters hold the time digits and the first hyphen, so comparing them as text
// compares time.
TEST(UuidV7, FreshIdsAreWellFormedDistinctAndTimeOrdered) {
  std::set<std::string> seen;
  std::string previous;
  for (int i = 0; i < 200; ++i) {
    const std::string id = new_uuid_v7();
    ASSERT_TRUE(is_uuid_v7_text(id)) << id;
    EXPECT_TRUE(seen.insert(id).second) << id;
    // The first 48 bits are the millisecond clock, so the time prefix never goes back.
    if (!previous.empty()) {
      EXPECT_LE(previous.substr(0, 13), id.substr(0, 13));
    }
    previous = id;
  }
}

// Only lowercase, hyphenated text with version 7 and variant bits 10 is accepted.
TEST(UuidV7, TextCheckRefusesOtherForms) {
  EXPECT_TRUE(is_uuid_v7_text("0190b6e4-7c3a-7d2e-9f41-5b8c2a1d0e33"));
  EXPECT_FALSE(is_uuid_v7_text("0190B6E4-7C3A-7D2E-9F41-5B8C2A1D0E33"));  // upper case
  EXPECT_FALSE(is_uuid_v7_text("0190b6e4-7c3a-4d2e-9f41-5b8c2a1d0e33"));  // version 4
  EXPECT_FALSE(is_uuid_v7_text("0190b6e4-7c3a-7d2e-cf41-5b8c2a1d0e33"));  // variant 110
  EXPECT_FALSE(is_uuid_v7_text("0190b6e47c3a7d2e9f415b8c2a1d0e33"));      // no hyphens
}

}  // namespace
}  // namespace zuvo::core
