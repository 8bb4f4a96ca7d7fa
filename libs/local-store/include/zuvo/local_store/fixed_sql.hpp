#pragma once
// A piece of SQL text that can only come from a literal in the program. Code
// that must assemble a statement from parts takes its parts as `FixedSql`, so a
// request value cannot be spliced into SQL by accident: it will not compile.

#include <string_view>

namespace zuvo::local_store {

class FixedSql {
 public:
  consteval FixedSql(const char* text) : text_(text) {}

  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

}  // namespace zuvo::local_store
