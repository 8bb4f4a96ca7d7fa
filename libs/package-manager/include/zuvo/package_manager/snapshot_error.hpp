#pragma once

#include <cstddef>
#include <string>

namespace zuvo::package_manager::snapshot {

// Why the result of a `pi list` run cannot be trusted as the profile's state.
struct SnapshotError {
  enum Kind {
    Truncated,       // standard output went past the cap
    Failed,          // `pi list` did not exit with code 0
    NotUtf8,         // standard output is not UTF-8
    UnexpectedLine,  // a line outside the grammar; `line` is its 1-based number
    Empty,           // headers or nothing, but no entry and no empty-list sentence
  };

  Kind kind;
  std::size_t line = 0;

  // The fixed English text, e.g. "unexpected pi list output at line 3".
  std::string message() const;

  friend bool operator==(const SnapshotError&, const SnapshotError&) = default;
};

}  // namespace zuvo::package_manager::snapshot
