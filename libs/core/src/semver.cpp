/*
 * Parses semantic versions and version requirements and decides whether a version satisfies a
 * requirement. Version::parse reads major.minor.patch with optional pre-release and build
 * identifiers through a Cursor and the read_number and read_identifiers helpers. VersionReq::parse
 * reads comma-separated comparators, each an operator and a version whose minor and patch may be
 * absent or wildcards. Matching tests each comparator with one function per operator, then applies
 * a separate rule for pre-releases. extract_pi_version returns the last white-space-separated word
 * of a text that parses as a version.
 */
#include "zuvo/core/semver.hpp"

#include <algorithm>
#include <limits>

#include "zuvo/core/try.hpp"

namespace zuvo::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool is_numeric(std::string_view id) { return std::all_of(id.begin(), id.end(), is_digit); }

// A cursor over the text being parsed.
struct Cursor {
  std::string_view text;
  std::size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  // Returns '\0' at the end so callers can test the next character without a bounds check.
  char peek() const { return at_end() ? '\0' : text[pos]; }
  bool consume(char c) {
    if (at_end() || text[pos] != c) return false;
    ++pos;
    return true;
  }
  void skip_spaces() {
    while (!at_end() && text[pos] == ' ') ++pos;
  }
};

Result<std::uint64_t, SemverError> read_number(Cursor& cursor) {
  const std::size_t start = cursor.pos;
  std::uint64_t value = 0;
  while (!cursor.at_end() && is_digit(cursor.peek())) {
    const auto digit = static_cast<std::uint64_t>(cursor.peek() - '0');
    // Rejects a digit before value * 10 + digit can pass the 64-bit maximum: 18446744073709551615
    // parses, while 18446744073709551616 fails with NumberTooLarge.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return err(SemverError::NumberTooLarge);
    }
    value = value * 10 + digit;
    ++cursor.pos;
  }
  const std::size_t length = cursor.pos - start;
  if (length == 0) return err(SemverError::UnexpectedCharacter);
  // A lone 0 is allowed but 01 is LeadingZero; no digits at all, as in .2.3, is
  // UnexpectedCharacter.
  if (length > 1 && cursor.text[start] == '0') return err(SemverError::LeadingZero);
  return value;
}

// Dot-separated identifiers up to the first character that cannot belong to one.
// Pre-release identifiers that are numeric must not have a leading zero; build
// identifiers may.
Result<std::vector<std::string>, SemverError> read_identifiers(Cursor& cursor, bool pre_release) {
  std::vector<std::string> ids;
  while (true) {
    const std::size_t start = cursor.pos;
    while (!cursor.at_end() && is_identifier_char(cursor.peek())) ++cursor.pos;
    const std::string_view id = cursor.text.substr(start, cursor.pos - start);
    if (id.empty()) return err(SemverError::EmptyIdentifier);
    if (pre_release && id.size() > 1 && id[0] == '0' && is_numeric(id)) {
      return err(SemverError::LeadingZero);
    }
    ids.emplace_back(id);
    if (!cursor.consume('.')) return ids;
  }
}

std::weak_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, the longer number is the larger; this holds for
    // numbers of any size, so none can overflow.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below any alphanumeric one, so alpha.1 comes before alpha.beta.
  if (a_numeric != b_numeric)
    return a_numeric ? std::weak_ordering::less : std::weak_ordering::greater;
  // Otherwise plain byte order, in which uppercase ASCII letters sort before lowercase.
  return a.compare(b) <=> 0;
}

// Pre-release order in which an empty list (a release) ranks above any pre-release.
std::weak_ordering compare_pre_release(const std::vector<std::string>& a,
                                       const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) {
    if (a.empty() && b.empty()) return std::weak_ordering::equivalent;
    return a.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
  }
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // When all shared identifiers match, the longer list ranks higher: alpha comes before alpha.1.
  return a.size() <=> b.size();
}

bool is_wildcard(char c) { return c == '*' || c == 'x' || c == 'X'; }

// No operator means caret, with explicit_op false so read_comparator can tell a bare 1.2.* from
// ^1.2.*. Two-character operators are read as > or < followed by an optional =.
RequirementOp read_op(Cursor& cursor, bool& explicit_op) {
  explicit_op = true;
  if (cursor.consume('=')) return RequirementOp::Exact;
  if (cursor.consume('>'))
    return cursor.consume('=') ? RequirementOp::GreaterEq : RequirementOp::Greater;
  if (cursor.consume('<')) return cursor.consume('=') ? RequirementOp::LessEq : RequirementOp::Less;
  if (cursor.consume('~')) return RequirementOp::Tilde;
  if (cursor.consume('^')) return RequirementOp::Caret;
  explicit_op = false;
  return RequirementOp::Caret;
}

// A minor or patch part: a number, or a wildcard (which leaves the part out).
Result<std::optional<std::uint64_t>, SemverError> read_part(Cursor& cursor, bool& wildcard) {
  if (is_wildcard(cursor.peek())) {
    ++cursor.pos;
    wildcard = true;
    return std::optional<std::uint64_t>();
  }
  ZUVO_TRY(const std::uint64_t number, read_number(cursor));
  return std::optional<std::uint64_t>(number);
}

Result<Comparator, SemverError> read_comparator(Cursor& cursor) {
  Comparator comparator;
  bool explicit_op = false;
  comparator.op = read_op(cursor, explicit_op);
  // Spaces may separate operator and version, as in >= 1.2.
  cursor.skip_spaces();
  ZUVO_TRY(comparator.major, read_number(cursor));

  bool wildcard = false;
  if (cursor.consume('.')) {
    ZUVO_TRY(comparator.minor, read_part(cursor, wildcard));
    if (cursor.consume('.')) {
      const bool minor_was_wildcard = wildcard;
      ZUVO_TRY(const std::optional<std::uint64_t> patch, read_part(cursor, wildcard));
      // "1.*.3" names a patch under an unnamed minor, which means nothing.
      if (minor_was_wildcard && patch.has_value()) return err(SemverError::UnexpectedCharacter);
      comparator.patch = patch;
    }
  }
  // "1.2.*" without an operator means "=1.2"; with one, the wildcard only
  // leaves the part out (">=1.2.*" is ">=1.2").
  if (wildcard && !explicit_op) comparator.op = RequirementOp::Wildcard;

  // Pre-release and build parts are read only after a patch number, so in 1.2-alpha the hyphen
  // stays unread and VersionReq::parse rejects it.
  if (comparator.patch.has_value()) {
    if (cursor.consume('-')) {
      ZUVO_TRY(comparator.pre_release, read_identifiers(cursor, true));
    }
    if (cursor.consume('+')) {
      // Build metadata plays no part in matching; it is checked and dropped.
      ZUVO_TRY_VOID(read_identifiers(cursor, false));
    }
  }
  return comparator;
}

// Absent minor or patch parts match any value, so =1.2 accepts each 1.2.x whose pre-release equals
// the comparator's, which is empty whenever patch is absent.
bool matches_exact(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return false;
  return compare_pre_release(v.pre_release, c.pre_release) == 0;
}

// An absent part stops the comparison as equal so far, which is not greater: >1.2 rejects every
// 1.2.x and accepts 1.3.0. Pre-releases count only when all three numbers tie, a release ranking
// above its pre-releases.
bool matches_greater(const Comparator& c, const Version& v) {
  if (v.major != c.major) return v.major > c.major;
  if (!c.minor) return false;
  if (v.minor != *c.minor) return v.minor > *c.minor;
  if (!c.patch) return false;
  if (v.patch != *c.patch) return v.patch > *c.patch;
  return compare_pre_release(v.pre_release, c.pre_release) > 0;
}

// Mirrors matches_greater: <1.2 accepts 1.1.9 but rejects 1.2.0.
bool matches_less(const Comparator& c, const Version& v) {
  if (v.major != c.major) return v.major < c.major;
  if (!c.minor) return false;
  if (v.minor != *c.minor) return v.minor < *c.minor;
  if (!c.patch) return false;
  if (v.patch != *c.patch) return v.patch < *c.patch;
  return compare_pre_release(v.pre_release, c.pre_release) < 0;
}

// ~1.2.3 accepts 1.2.x with patch of at least 3, ~1.2 every 1.2.x and ~1 every 1.x; on a tie of
// the named parts the version's pre-release must not rank below the comparator's.
bool matches_tilde(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (c.minor && v.minor != *c.minor) return false;
  if (c.patch && v.patch != *c.patch) return v.patch > *c.patch;
  return compare_pre_release(v.pre_release, c.pre_release) >= 0;
}

bool matches_caret(const Comparator& c, const Version& v) {
  if (v.major != c.major) return false;
  if (!c.minor) return true;
  const std::uint64_t minor = *c.minor;
  if (!c.patch) return c.major > 0 ? v.minor >= minor : v.minor == minor;
  const std::uint64_t patch = *c.patch;
  if (c.major > 0) {
    if (v.minor != minor) return v.minor > minor;
    if (v.patch != patch) return v.patch > patch;
  } else if (minor > 0) {
    if (v.minor != minor) return false;
    if (v.patch != patch) return v.patch > patch;
  } else if (v.minor != minor || v.patch != patch) {
    return false;
  }
  return compare_pre_release(v.pre_release, c.pre_release) >= 0;
}

// Byte length of the Unicode White_Space character at `pos`, or 0. Matching
// the encoded forms directly keeps invalid UTF-8 in a probe text harmless.
std::size_t white_space_length(std::string_view text, std::size_t pos) {
  // Bytes past the end read as 0, which matches no pattern, so a sequence cut off at the end is
  // not white space.
  const auto byte = [&](std::size_t i) {
    return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
  };
  const unsigned b0 = byte(0);
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
  if (b0 == 0xE2 && byte(1) == 0x80) {
    const unsigned b2 = byte(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::string_view describe(SemverError error) {
  switch (error) {
    case SemverError::Empty:
      return "empty version text";
    case SemverError::UnexpectedCharacter:
      return "unexpected character or missing part in version";
    case SemverError::LeadingZero:
      return "numeric part with a leading zero";
    case SemverError::NumberTooLarge:
      return "numeric part does not fit in 64 bits";
    case SemverError::EmptyIdentifier:
      return "empty pre-release or build identifier";
  }
  return "invalid version";
}

Result<Version, SemverError> Version::parse(std::string_view text) {
  // A leading v, surrounding spaces or trailing text make parsing fail; build identifiers are
  // kept, but compare_precedence ignores them.
  if (text.empty()) return err(SemverError::Empty);
  Cursor cursor{text};
  Version version;
  // Lets one loop read the three numbers, requiring a dot before the second and third.
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0 && !cursor.consume('.')) return err(SemverError::UnexpectedCharacter);
    ZUVO_TRY(*parts[i], read_number(cursor));
  }
  if (cursor.consume('-')) {
    ZUVO_TRY(version.pre_release, read_identifiers(cursor, true));
  }
  if (cursor.consume('+')) {
    ZUVO_TRY(version.build, read_identifiers(cursor, false));
  }
  if (!cursor.at_end()) return err(SemverError::UnexpectedCharacter);
  return version;
}

std::string Version::to_string() const {
  // Rebuilds the text from the parts; for any text parse accepts, this gives the same text back.
  std::string out =
      std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  const auto append_ids = [&out](char lead, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    out += lead;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) out += '.';
      out += ids[i];
    }
  };
  append_ids('-', pre_release);
  append_ids('+', build);
  return out;
}

// Build metadata plays no part, so 1.0.0+a and 1.0.0+b are equivalent.
std::weak_ordering compare_precedence(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major <=> b.major;
  if (a.minor != b.minor) return a.minor <=> b.minor;
  if (a.patch != b.patch) return a.patch <=> b.patch;
  return compare_pre_release(a.pre_release, b.pre_release);
}

bool Comparator::matches(const Version& version) const {
  switch (op) {
    case RequirementOp::Exact:
    case RequirementOp::Wildcard:
      return matches_exact(*this, version);
    case RequirementOp::Greater:
      return matches_greater(*this, version);
    case RequirementOp::GreaterEq:
      // Combines the exact and strict tests, so >=1.2 accepts each 1.2.x without a pre-release
      // plus everything above 1.2.
      return matches_exact(*this, version) || matches_greater(*this, version);
    case RequirementOp::Less:
      return matches_less(*this, version);
    case RequirementOp::LessEq:
      return matches_exact(*this, version) || matches_less(*this, version);
    case RequirementOp::Tilde:
      return matches_tilde(*this, version);
    case RequirementOp::Caret:
      return matches_caret(*this, version);
  }
  return false;
}

Result<VersionReq, SemverError> VersionReq::parse(std::string_view text) {
  Cursor cursor{text};
  cursor.skip_spaces();
  if (cursor.at_end()) return err(SemverError::Empty);
  VersionReq req;
  // A lone wildcard followed only by spaces gives an empty comparator list; otherwise rest is
  // discarded and parsing starts at the wildcard, where read_number rejects it. An empty list
  // admits every release but no pre-release, since no comparator names one.
  if (is_wildcard(cursor.peek())) {
    Cursor rest = cursor;
    ++rest.pos;
    rest.skip_spaces();
    if (rest.at_end()) return req;  // every release
  }
  while (true) {
    ZUVO_TRY(Comparator comparator, read_comparator(cursor));
    req.comparators.push_back(std::move(comparator));
    cursor.skip_spaces();
    if (cursor.at_end()) return req;
    // Comparators are joined by commas, and a version must satisfy all of them.
    if (!cursor.consume(',')) return err(SemverError::UnexpectedCharacter);
    cursor.skip_spaces();
  }
}

bool VersionReq::matches(const Version& version) const {
  for (const Comparator& comparator : comparators) {
    if (!comparator.matches(version)) return false;
  }
  if (version.pre_release.empty()) return true;
  // A pre-release is only wanted where the requirement names one for the very
  // same release; otherwise "^1.0.0" would let in 1.5.0-alpha.
  return std::any_of(comparators.begin(), comparators.end(), [&](const Comparator& c) {
    // c.minor and c.patch are optionals, so a comparator lacking either never equals the version's
    // number: >=1.2.3-alpha admits 1.2.3-beta but not 1.2.4-alpha.
    return c.major == version.major && c.minor == version.minor && c.patch == version.patch &&
           !c.pre_release.empty();
  });
}

// Splits on Unicode white space, then tries words from last to first with leading v characters
// dropped: in Tool v1.2.3 (build) the word (build) fails and v1.2.3 yields 1.2.3. A word with
// trailing punctuation, such as 1.2.3, with its comma, is not a version and is skipped.
std::optional<Version> extract_pi_version(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t word_start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (const std::size_t length = white_space_length(text, pos); length > 0) {
      if (pos > word_start) words.push_back(text.substr(word_start, pos - word_start));
      pos += length;
      word_start = pos;
    } else {
      ++pos;
    }
  }
  // Keeps the final word when the text does not end in white space.
  if (word_start < text.size()) words.push_back(text.substr(word_start));

  for (auto it = words.rbegin(); it != words.rend(); ++it) {
    std::string_view word = *it;
    while (!word.empty() && word.front() == 'v') word.remove_prefix(1);
    if (auto version = Version::parse(word)) return std::move(*version);
  }
  return std::nullopt;
}

}  // namespace zuvo::core
