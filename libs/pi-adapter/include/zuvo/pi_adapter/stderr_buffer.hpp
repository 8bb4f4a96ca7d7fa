#pragma once
// A bounded, redacted copy of a child's standard error. Pi may print API keys
// or authorisation headers there, so a line is blanked before it is stored.

#include <cstddef>
#include <string>
#include <string_view>

namespace zuvo::pi_adapter {

inline constexpr std::size_t kStderrOverlongLine = 8192;
inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

struct StderrSnapshot {
  // Valid UTF-8, never longer than the buffer's limit.
  std::string text;
  // Set once any text was dropped: a line cut or left out at the cap, or an
  // over-long line replaced by the marker.
  bool truncated = false;

  friend bool operator==(const StderrSnapshot&, const StderrSnapshot&) = default;
};

// Replaces every line (a piece ending after "\n", or the unfinished last piece)
// that contains a credential keyword, compared with ASCII letters lower-cased,
// by "[REDACTED]" plus the line's own line end. `text` must be valid UTF-8.
std::string redact_lines(std::string_view text);

// Not thread-safe: a process's buffer is shared behind a lock held for one call.
class StderrBuffer {
 public:
  explicit StderrBuffer(std::size_t limit) : limit_(limit) {}

  // Appends raw bytes; a completed line is decoded, redacted and kept within the limit.
  void push(std::string_view bytes);
  // Moves the unfinished line, if any, into the kept text.
  void flush_pending();
  // End of stream.
  void finish() { flush_pending(); }
  // The kept text plus the redacted unfinished line, within the limit; the
  // buffer is unchanged.
  StderrSnapshot snapshot() const;

  std::size_t limit() const { return limit_; }

 private:
  std::string text_;
  std::string pending_;
  std::size_t limit_;
  bool truncated_ = false;
  bool discarding_ = false;
};

// Redacts and caps a whole text at once, as a fresh buffer would keep it.
StderrSnapshot redact_and_limit(std::string_view text, std::size_t limit);

}  // namespace zuvo::pi_adapter
