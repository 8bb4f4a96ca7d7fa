#include "zuvo/core/json_reader.hpp"

#include <algorithm>
#include <cstring>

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

}  // namespace zuvo::core
