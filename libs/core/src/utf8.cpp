#include "zuvo/core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace zuvo::core {
namespace {

// One step over the sequence that starts at `i`. `len` is the length of the
// well-formed character or, when `ok` is false, of the maximal ill-formed
// subpart; `truncated` means the input ended while the subpart could still have
// become a character.
struct Step {
  std::size_t len;
  bool ok;
  bool truncated;
};

inline bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

Step step_at(const unsigned char* p, std::size_t n, std::size_t i) {
  const unsigned char b0 = p[i];
  if (b0 < 0x80) return {1, true, false};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range allowed for the second byte
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;  // no overlong four-byte forms
  } else if (in(b0, 0xF1, 0xF3)) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= n) return {k, false, true};
    const unsigned char b = p[i + k];
    const bool fits = k == 1 ? in(b, lo, hi) : in(b, 0x80, 0xBF);
    if (!fits) return {k, false, false};
  }
  return {need + 1, true, false};
}

// Index of the first non-ASCII byte at or after `i`, eight bytes at a time.
std::size_t skip_ascii(const unsigned char* p, std::size_t n, std::size_t i) {
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

char32_t decode_valid(const unsigned char* p, std::size_t len) {
  switch (len) {
    case 1:
      return p[0];
    case 2:
      return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3:
      return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

}  // namespace

std::string Utf8Error::describe() const {
  if (ends_inside_sequence()) {
    return "input ends inside a byte sequence that starts at index " + std::to_string(valid_up_to);
  }
  return "invalid byte sequence of length " + std::to_string(error_len) + " at index " +
         std::to_string(valid_up_to);
}

Result<void, Utf8Error> validate_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (true) {
    i = skip_ascii(p, n, i);
    if (i >= n) return {};
    const Step s = step_at(p, n, i);
    if (!s.ok) return err(Utf8Error{i, s.truncated ? 0 : s.len});
    i += s.len;
  }
}

bool is_valid_utf8(std::string_view bytes) { return validate_utf8(bytes).ok(); }

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the current stretch of valid bytes
  while (true) {
    i = skip_ascii(p, n, i);
    if (i >= n) break;
    const Step s = step_at(p, n, i);
    if (s.ok) {
      i += s.len;
      continue;
    }
    out.append(bytes.data() + run, i - run);
    out.append("\xEF\xBF\xBD");
    i += s.len;
    run = i;
  }
  out.append(bytes.data() + run, n - run);
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(bytes, out);
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  // text[cut] is the first byte left out; if it continues a character, that
  // character must go too.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

bool is_unicode_white_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const Step s = step_at(p, end, begin);
    if (!s.ok || !is_unicode_white_space(decode_valid(p + begin, s.len))) break;
    begin += s.len;
  }
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (p[start] & 0xC0) == 0x80) --start;
    const Step s = step_at(p, end, start);
    if (!s.ok || start + s.len != end || !is_unicode_white_space(decode_valid(p + start, s.len))) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace zuvo::core
