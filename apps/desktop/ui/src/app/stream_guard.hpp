#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zuvo::desktop_ui::app {

// Decides which Pi output items the page accepts: only items of one process
// epoch, each exactly the next in sequence. The first gap, foreign epoch,
// unreadable message or protocol error blocks it for the rest of the process;
// only a start click or a completed stop opens it again. The rules that move
// it are the workspace's (components/workspace/stream_admission.hpp).
// Owned by the page's script thread.
struct StreamGuard {
  std::uint64_t expected_sequence = 1;
  std::optional<std::string> epoch;
  // Set while the stream is blocked; the text says why.
  std::optional<std::string> blocked_reason;

  bool blocked() const { return blocked_reason.has_value(); }

  bool operator==(const StreamGuard&) const = default;
};

}  // namespace zuvo::desktop_ui::app
