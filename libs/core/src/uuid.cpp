/*
 * Builds and checks version 7 UUID text. The id starts with a 48-bit millisecond Unix timestamp in
 * big-endian order, followed by random bytes whose version and variant bits are then overwritten,
 * written as lower-case hex in 8-4-4-4-12 groups. new_uuid_v7 supplies the clock and libsodium
 * randomness to format_uuid_v7. is_uuid_v7_text checks only the textual shape, version digit and
 * variant digit.
 */
#include "zuvo/core/uuid.hpp"

#include <chrono>

#include <sodium.h>

namespace zuvo::core {

std::string format_uuid_v7(std::uint64_t unix_ms, const std::array<std::uint8_t, 10>& random) {
  std::array<std::uint8_t, 16> b{};
  // Only the low 48 bits of unix_ms are kept. k = 0 takes bits 40 to 47, so unix_ms = 1 puts 1 in
  // b[5].
  for (int k = 0; k < 6; ++k) b[k] = static_cast<std::uint8_t>(unix_ms >> (8 * (5 - k)));
  for (int k = 0; k < 10; ++k) b[6 + k] = random[k];
  // The high nibble becomes 7 and the random low nibble is kept, so text position 14 always reads
  // '7'.
  b[6] = static_cast<std::uint8_t>(0x70 | (b[6] & 0x0F));  // version 7
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));  // variant 10
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(kUuidTextLength);
  for (int k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) out.push_back('-');
    out.push_back(kHex[b[k] >> 4]);
    out.push_back(kHex[b[k] & 0x0F]);
  }
  return out;
}

std::string new_uuid_v7() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // libsodium picks its random source on first use without a lock; sodium_init
  // does it under one, so two threads asking for their first id do not race.
  static const bool sodium_ready = sodium_init() >= 0;
  (void)sodium_ready;
  std::array<std::uint8_t, 10> random{};
  randombytes_buf(random.data(), random.size());
  // A clock set before the epoch gives a negative count, which is clamped to a zero timestamp.
  return format_uuid_v7(ms < 0 ? 0 : static_cast<std::uint64_t>(ms), random);
}

// Upper-case hex is refused, since the formatter only writes lower case. The timestamp bits are
// not checked.
bool is_uuid_v7_text(std::string_view text) {
  if (text.size() != kUuidTextLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Position 19 holds the variant nibble, whose top bits are 10, so only 8, 9, a or b fit.
  return text[14] == '7' &&
         (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

}  // namespace zuvo::core
