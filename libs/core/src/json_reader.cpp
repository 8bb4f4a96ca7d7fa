#include "zuvo/core/json_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "zuvo/core/utf8.hpp"

namespace zuvo::core {
namespace {

using Json = nlohmann::json;

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string_view without_exception_tag(std::string_view raw) {
  if (!raw.empty() && raw.front() == '[') {
    const auto close = raw.find("] ");
    if (close != std::string_view::npos) raw.remove_prefix(close + 2);
  }
  return raw;
}

// "line L, column C" of the byte at `offset`, counted as nlohmann counts in its
// own messages: lines from 1, columns in bytes from the start of the line.
std::string line_and_column(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start);
}

// Forwards every event to nlohmann's own tree builder, counting depth on the
// way, and keeps the parse error as text instead of letting it be thrown.
class GuardedSax {
 public:
  GuardedSax(Json& root, std::string_view text) : dom_(root, false), text_(text) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t offset, const std::string&, const nlohmann::detail::exception& ex) {
    message_ = ex.what();
    // Syntax errors name their line and column; a number too large for a double
    // ("number overflow parsing '1e400'") does not, so the position is added.
    if (dynamic_cast<const nlohmann::detail::parse_error*>(&ex) == nullptr) {
      message_ = "parse error at " + line_and_column(text_, offset) + ": " +
                 std::string(without_exception_tag(message_));
    }
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& message() const { return message_; }

 private:
  bool enter() {
    if (++depth_ > kJsonMaxDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::string_view text_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string message_;
};

// nlohmann's messages may quote the bytes last read, which can end halfway
// through a character.
std::string clean_message(std::string_view raw) {
  const std::string valid = decode_utf8_lossy(without_exception_tag(raw));
  return std::string(utf8_prefix(valid, kJsonMessageMaxBytes));
}

// Line and column (both from 1, counted in bytes as nlohmann does) of the
// opening bracket or brace that goes one level past the limit. Only called
// after the parser stopped there, so the text up to it is well-formed.
std::string position_of_excess_depth(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '\n') {
      ++line;
      line_start = i + 1;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonMaxDepth) {
        return "line " + std::to_string(line) + ", column " + std::to_string(i - line_start + 1);
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return "end of input";
}

// Reads the common case directly, at about twice the speed of nlohmann's lexer, which takes every
// byte through a call that also copies it into two buffers. It builds exactly the value nlohmann
// builds and gives up on everything else: any error, escaped surrogate halves, integers of more
// digits than surely fit, numbers out of range, nesting past the limit. The caller then parses with
// nlohmann, which is the one judge of what is refused and the one author of what the message says.
class DirectParser {
 public:
  explicit DirectParser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Json> parse() {
    Json value;
    skip_space();
    if (!value_at(value, 0)) return std::nullopt;
    skip_space();
    if (p_ != end_) return std::nullopt;
    return value;
  }

 private:
  // How a byte inside a string is handled.
  enum Class : unsigned char { kPlain, kQuote, kBackslash, kControl, kHigh };
  static constexpr auto kClasses = [] {
    std::array<Class, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = kControl;
    for (int c = 0x80; c < 0x100; ++c) table[c] = kHigh;
    table['"'] = kQuote;
    table['\\'] = kBackslash;
    return table;
  }();

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool consume(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // `depth`: the arrays and objects around this value.
  bool value_at(Json& out, std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object_at(out, depth + 1);
      case '[':
        return array_at(out, depth + 1);
      case '"': {
        std::string text;
        if (!string_at(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number_at(out);
    }
  }

  bool object_at(Json& out, std::size_t depth) {
    if (depth > kJsonMaxDepth) return false;
    ++p_;
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    skip_space();
    if (consume('}')) return true;
    while (true) {
      std::string key;
      if (p_ == end_ || *p_ != '"' || !string_at(key)) return false;
      skip_space();
      if (!consume(':')) return false;
      skip_space();
      Json member;
      if (!value_at(member, depth)) return false;
      // A later duplicate replaces the earlier one, as nlohmann's tree builder does.
      members.insert_or_assign(std::move(key), std::move(member));
      skip_space();
      if (consume('}')) return true;
      if (!consume(',')) return false;
      skip_space();
    }
  }

  bool array_at(Json& out, std::size_t depth) {
    if (depth > kJsonMaxDepth) return false;
    ++p_;
    out = Json::array();
    auto& items = out.get_ref<Json::array_t&>();
    skip_space();
    if (consume(']')) return true;
    while (true) {
      items.emplace_back();
      if (!value_at(items.back(), depth)) return false;
      skip_space();
      if (consume(']')) return true;
      if (!consume(',')) return false;
      skip_space();
    }
  }

  // At the opening quote. An escape adds a whole character, so the text is valid UTF-8 exactly
  // when the bytes between the quotes are.
  bool string_at(std::string& out) {
    ++p_;
    bool high = false;
    const char* run = p_;
    while (p_ != end_) {
      switch (kClasses[static_cast<unsigned char>(*p_)]) {
        case kPlain:
          ++p_;
          continue;
        case kHigh:
          high = true;
          ++p_;
          continue;
        case kControl:
          return false;
        case kQuote:
          out.append(run, p_);
          ++p_;
          return !high || is_valid_utf8(out);
        case kBackslash:
          out.append(run, p_);
          if (++p_ == end_) return false;
          switch (*p_) {
            case '"':
              out += '"';
              break;
            case '\\':
              out += '\\';
              break;
            case '/':
              out += '/';
              break;
            case 'b':
              out += '\b';
              break;
            case 'f':
              out += '\f';
              break;
            case 'n':
              out += '\n';
              break;
            case 'r':
              out += '\r';
              break;
            case 't':
              out += '\t';
              break;
            case 'u':
              if (!unicode_escape_at(out)) return false;
              break;
            default:
              return false;
          }
          run = ++p_;
          continue;
      }
    }
    return false;
  }

  // At the "u" of "\uXXXX". Terminal colours ("\u001b") come this way in tool output. A
  // surrogate half is left to nlohmann, which pairs it or refuses it.
  bool unicode_escape_at(std::string& out) {
    if (end_ - p_ < 5) return false;
    unsigned code = 0;
    for (const char* h = p_ + 1; h != p_ + 5; ++h) {
      unsigned digit = 0;
      if (*h >= '0' && *h <= '9') {
        digit = static_cast<unsigned>(*h - '0');
      } else if ((*h | 0x20) >= 'a' && (*h | 0x20) <= 'f') {
        digit = static_cast<unsigned>((*h | 0x20) - 'a' + 10);
      } else {
        return false;
      }
      code = code * 16 + digit;
    }
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    p_ += 4;
    return true;
  }

  // JSON's number grammar, then nlohmann's kinds: an integer without sign is unsigned, with a
  // sign signed, anything with a fraction or exponent floating point.
  bool number_at(Json& out) {
    const char* start = p_;
    const bool negative = consume('-');
    const char* digits = p_;
    if (p_ == end_ || !is_digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    const std::size_t integer_digits = static_cast<std::size_t>(p_ - digits);
    bool floating = false;
    if (p_ != end_ && *p_ == '.') {
      floating = true;
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      floating = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return false;
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (floating) {
      double value = 0;
      const auto [stop, error] = std::from_chars(start, p_, value);
      if (error != std::errc() || stop != p_ || !std::isfinite(value)) return false;
      out = static_cast<Json::number_float_t>(value);
      return true;
    }
    // Up to 18 digits fit either kind; longer ones follow nlohmann's overflow rules there.
    if (integer_digits > 18) return false;
    std::uint64_t magnitude = 0;
    for (const char* d = digits; d != p_; ++d) magnitude = magnitude * 10 + (*d - '0');
    if (negative) {
      out = -static_cast<Json::number_integer_t>(magnitude);
    } else {
      out = static_cast<Json::number_unsigned_t>(magnitude);
    }
    return true;
  }

  const char* p_;
  const char* end_;
};

JsonReadError failure(JsonReadErrorKind kind, std::string_view message) {
  return JsonReadError{kind, clean_message(message)};
}

}  // namespace

Result<Json, JsonReadError> read_json(std::string_view text) {
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    return err(failure(JsonReadErrorKind::ByteOrderMark,
                       "byte-order mark at line 1, column 1 is not allowed"));
  }
  // An empty view may have no data at all, and memchr must not see a null pointer.
  const void* nul = text.empty() ? nullptr : std::memchr(text.data(), 0, text.size());
  if (nul != nullptr) {
    const auto offset = static_cast<const char*>(nul) - text.data();
    return err(failure(JsonReadErrorKind::NulByte,
                       "NUL byte at offset " + std::to_string(offset) + " is not allowed"));
  }
  if (auto direct = detail::read_json_directly(text)) return std::move(*direct);
  Json root;
  GuardedSax sax(root, text);
  try {
    const char* first = text.data();
    const char* last = first + text.size();
    if (Json::sax_parse(first, last, &sax)) return root;
  } catch (const Json::exception& ex) {
    return err(failure(JsonReadErrorKind::Syntax, ex.what()));
  }
  if (sax.too_deep()) {
    return err(failure(JsonReadErrorKind::TooDeep, "nesting too deep at " +
                                                       position_of_excess_depth(text) +
                                                       ": arrays and objects may nest at most " +
                                                       std::to_string(kJsonMaxDepth) + " levels"));
  }
  return err(failure(JsonReadErrorKind::Syntax, sax.message()));
}

namespace detail {

std::optional<Json> read_json_directly(std::string_view text) { return DirectParser(text).parse(); }

}  // namespace detail

}  // namespace zuvo::core
